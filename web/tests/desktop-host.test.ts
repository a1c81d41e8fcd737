import { afterEach, describe, expect, it, vi } from "vitest";
import { hasDesktopBridge, isDesktopOrigin, isInDesktopHost } from "@/lib/desktop-host";
import { HOST_BRIDGE_GLOBAL, HOST_PUBLIC_GLOBAL, HOST_SHELL_NAME } from "@/lib/host-bridge";

const DESKTOP_ORIGIN_HOST = process.env.NEXT_PUBLIC_DESKTOP_ORIGIN_HOST!;
const globals = window as unknown as Record<string, unknown>;

function setOrigin(origin: string) {
  vi.spyOn(window, "location", "get").mockReturnValue({ origin } as Location);
}

function setUserAgent(agent: string | undefined) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent as string);
}

afterEach(() => {
  vi.restoreAllMocks();
  delete globals[HOST_BRIDGE_GLOBAL];
  delete globals[HOST_PUBLIC_GLOBAL];
});

describe("the three desktop-host tests", () => {
  // origin, internal global, public global, user agent -> broad, bridge, origin
  const cases: Array<[string, boolean, boolean, string, boolean, boolean, boolean]> = [
    ["quorvend://localhost", true, false, "Mozilla/5.0", true, true, false],
    ["quorvend://localhost", false, true, "Mozilla/5.0", true, true, false],
    ["quorvend://localhost", false, false, `Mozilla/5.0 ${HOST_SHELL_NAME}/0.1.0`, true, true, false],
    [`http://${DESKTOP_ORIGIN_HOST}`, false, false, "Mozilla/5.0", true, false, true],
    [`https://app.${DESKTOP_ORIGIN_HOST}:8443`, true, false, "Mozilla/5.0", true, true, true],
    ["http://localhost:3000", false, false, "Mozilla/5.0", false, false, false],
    // Case-sensitive substring tests.
    [`http://${DESKTOP_ORIGIN_HOST.toUpperCase()}`, false, false, HOST_SHELL_NAME.toLowerCase(), false, false, false],
  ];
  it.each(cases)("origin %s, internal %s, public %s, agent %s", (origin, internal, pub, agent, broad, bridge, own) => {
    setOrigin(origin);
    setUserAgent(agent);
    if (internal) globals[HOST_BRIDGE_GLOBAL] = {};
    if (pub) globals[HOST_PUBLIC_GLOBAL] = {};
    expect([isInDesktopHost(), hasDesktopBridge(), isDesktopOrigin()]).toEqual([broad, bridge, own]);
  });

  it("counts a global as present when the property exists, whatever its value", () => {
    setOrigin("quorvend://localhost");
    globals[HOST_BRIDGE_GLOBAL] = undefined;
    expect(hasDesktopBridge()).toBe(true);
  });

  it("treats a missing origin or user agent as empty text instead of throwing", () => {
    vi.spyOn(window, "location", "get").mockReturnValue({} as Location);
    setUserAgent(undefined);
    expect([isInDesktopHost(), hasDesktopBridge(), isDesktopOrigin()]).toEqual([false, false, false]);
  });

  it("is evaluated on every call, never cached", () => {
    setOrigin("quorvend://localhost");
    expect(hasDesktopBridge()).toBe(false);
    globals[HOST_BRIDGE_GLOBAL] = {};
    expect(hasDesktopBridge()).toBe(true);
  });
});
