import { afterEach, describe, expect, it, vi } from "vitest";
import { THEME_SCRIPT } from "@/lib/theme-script";

// Runs the head script's own source text, as the document does.
function runThemeScript() {
  new Function(THEME_SCRIPT)();
}

function setSystemDark(dark: boolean) {
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) => ({ matches: dark && query === "(prefers-color-scheme: dark)", media: query }) as MediaQueryList,
  );
}

afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.className = "";
  localStorage.clear();
});

describe("the head theme script", () => {
  // stored value (null = absent) x system prefers dark -> html has `dark`
  const table: Array<[string | null, boolean, boolean]> = [
    [null, false, false],
    [null, true, true],
    ["", false, false],
    ["", true, true],
    ["system", false, false],
    ["system", true, true],
    ["dark", false, true],
    ["dark", true, true],
    ["light", false, false],
    ["light", true, false],
    ["sepia", true, false],
    ["DARK", true, false],
  ];
  it.each(table)("stored %j, system dark %s -> dark %s", (stored, systemDark, expected) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    setSystemDark(systemDark);
    runThemeScript();
    expect(document.documentElement.classList.contains("dark")).toBe(expected);
  });

  it("never removes dark and keeps the html element's other classes", () => {
    document.documentElement.className = "font-variable-goldman dark";
    localStorage.setItem("theme", "light");
    setSystemDark(false);
    runThemeScript();
    expect(document.documentElement.className).toBe("font-variable-goldman dark");
  });

  it("swallows a storage that cannot be read and starts light", () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    setSystemDark(true);
    expect(runThemeScript).not.toThrow();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});
