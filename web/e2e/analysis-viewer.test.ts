// The analysis viewer in Chromium, mounted by the test-only harness page
// with fixture reports and PNGs.
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { SMALL_REPORT_AI, SMALL_REPORT_DEV } from "../tests/fixtures/reports";
import { GEOMETRY_REPORT, IMAGES, MANY_ISSUES } from "./viewer-harness/cases";
import { startHarnessSite, type HarnessSite } from "./viewer-harness/serve";

let site: HarnessSite;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  site = await startHarnessSite();
  browser = site.browser;
});

afterAll(async () => {
  for (const context of contexts) await context.close();
  await site?.stop();
});

// Until no style transition runs in the page (a box's look changes through
// 200 ms transitions): a state the page reaches, however long a busy machine
// takes to get there. Reading the animations brings the style up to date, so
// a change just made counts.
const settled = (page: Page) =>
  page.waitForFunction(() => document.getAnimations().length === 0, undefined, { polling: "raf", timeout: 30000 });

type OpenOptions = { width?: number; height?: number; clipboard?: boolean; query?: string };

async function open(caseName: string, options: OpenOptions = {}) {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1400, height: options.height ?? 900 },
    acceptDownloads: true,
    permissions: options.clipboard ? ["clipboard-read", "clipboard-write"] : [],
  });
  contexts.push(context);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${site.origin}/?case=${caseName}${options.query ?? ""}`);
  await page.getByText("Analysis Results").or(page.getByText("This report cannot be shown.")).waitFor();
  return { page, errors };
}

// Each box's place and size relative to the image's top-left corner.
function boxGeometry(page: Page) {
  return page.evaluate(() => {
    const image = document.querySelector("[data-testid=image-area] img")!.getBoundingClientRect();
    return {
      imageWidth: image.width,
      boxes: [...document.querySelectorAll<HTMLElement>("[data-issue-box]")].map((box) => {
        const r = box.getBoundingClientRect();
        return { id: box.dataset.issueBox, x: r.left - image.left, y: r.top - image.top, width: r.width, height: r.height };
      }),
    };
  });
}

function boxLook(page: Page, id: string) {
  return page.locator(`[data-issue-box="${id}"]`).evaluate((box) => {
    const style = getComputedStyle(box);
    return {
      zIndex: style.zIndex,
      boxShadow: style.boxShadow,
      transform: style.transform,
      border: style.borderTopColor,
      fill: style.backgroundColor,
    };
  });
}

const boxCount = (page: Page) => page.locator("[data-issue-box]").count();
const rowIds = (page: Page) =>
  page.locator("[data-issue-row]").evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.issueRow));

describe("boxes over the error map", () => {
  it("stand at the regions scaled to the rendered width, and follow a resize", async () => {
    const { page } = await open("geometry", { width: 1400 });
    await page.locator("[data-issue-box]").first().waitFor();
    for (const width of [1400, 900]) {
      await page.setViewportSize({ width, height: 800 });
      await settled(page);
      const { imageWidth, boxes } = await boxGeometry(page);
      const scale = imageWidth / IMAGES["error-map.png"].width;
      expect(scale).toBeLessThan(1);
      const expected = GEOMETRY_REPORT.corrections.map(({ id, region }) => ({
        id: String(id),
        x: region.x * scale,
        y: region.y * scale,
        width: region.width * scale,
        height: region.height * scale,
      }));
      expect(boxes).toHaveLength(expected.length);
      boxes.forEach((box, index) => {
        for (const key of ["x", "y", "width", "height"] as const) {
          expect(box[key], `${box.id} ${key} at ${width} px`).toBeCloseTo(expected[index][key], 0);
        }
      });
    }
  });

  it("carry a 24 px number badge in the issue's colour, centred on the top-left corner", async () => {
    const { page } = await open("geometry");
    await page.locator("[data-issue-box]").first().waitFor();
    const badges = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>("[data-issue-box]")].map((box) => {
        const look = getComputedStyle(box, "::before");
        return {
          id: box.dataset.issueBox,
          content: look.content,
          size: [look.width, look.height],
          fill: look.backgroundColor,
          text: look.color,
          round: look.borderTopLeftRadius,
        };
      }),
    );
    const colours: Record<string, string> = { "1": "rgb(168, 85, 247)", "2": "rgb(239, 68, 68)" };
    expect(badges).toHaveLength(2);
    for (const badge of badges) {
      // The number shown: the computed content is the id, quoted.
      expect(badge).toMatchObject({ content: JSON.stringify(badge.id), size: ["24px", "24px"], fill: colours[badge.id!], text: "rgb(255, 255, 255)" });
      expect(parseFloat(badge.round)).toBeGreaterThanOrEqual(12);
    }

    // As drawn: box 1's badge is filled in its colour to 9 px around a
    // centre within the box's 2 px border of its corner, and not 15 px out.
    const corner = await page.locator('[data-issue-box="1"]').evaluate((box) => {
      const r = box.getBoundingClientRect();
      return { x: r.left, y: r.top };
    });
    const shot = await page.screenshot({ clip: { x: corner.x - 16, y: corner.y - 16, width: 36, height: 36 } });
    const pixels = await page.evaluate(async (png) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      [canvas.width, canvas.height] = [image.width, image.height];
      const context = canvas.getContext("2d")!;
      context.drawImage(image, 0, 0);
      // From the clip's origin: the corner is at (16, 16), the badge's
      // centre 2 px further in.
      const at = (dx: number, dy: number) => [...context.getImageData(18 + dx, 18 + dy, 1, 1).data.slice(0, 3)].join(",");
      return { inside: [at(0, -9), at(-9, 0)], outside: [at(0, -15), at(-15, 0)] };
    }, shot.toString("base64"));
    expect(pixels.inside).toEqual(["168,85,247", "168,85,247"]);
    for (const pixel of pixels.outside) expect(pixel).not.toBe("168,85,247");
  });

  it("are absent until the image loads, and for an error map that fails", async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    contexts.push(context);
    const page = await context.newPage();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/images/error-map.png", async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(`${site.origin}/?case=geometry`);
    await page.locator("[data-issue-row]").first().waitFor();
    await settled(page);
    expect(await boxCount(page)).toBe(0);
    release();
    await page.locator("[data-issue-box]").first().waitFor();
    expect(await boxCount(page)).toBe(2);

    // The error map fails: no boxes, its alternative text, a working list;
    // a visual-regression image that loads does not bring them back.
    const broken = (await open("broken-image")).page;
    await broken.waitForLoadState("networkidle");
    expect(await boxCount(broken)).toBe(0);
    expect(await broken.getByAltText("Comparison Result").isVisible()).toBe(true);
    await broken.locator('[data-issue-row="2"]').click();
    await broken.getByTestId("issue-details").waitFor();
    await broken.getByRole("switch").click();
    await broken.waitForFunction(() => document.querySelector<HTMLImageElement>("[data-testid=image-area] img")!.naturalWidth > 0);
    await broken.getByRole("switch").click();
    await settled(broken);
    expect(await boxCount(broken)).toBe(0);
  });

  it("hide while the visual-regression image shows, keeping the selection", async () => {
    const { page } = await open("geometry");
    await page.locator('[data-issue-box="2"]').click();
    await page.getByTestId("issue-details").waitFor();
    const toggle = page.getByRole("switch");
    expect(await toggle.getAttribute("title")).toBe("Switch to Visual Regression");
    await toggle.click();
    expect(await toggle.getAttribute("title")).toBe("Switch to Error Map");
    expect(await page.getByTestId("image-title").textContent()).toBe("Visual Regression");
    expect(await page.getByText("(Click on highlighted regions to see details)").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Download" }).getAttribute("title")).toBe("Download Visual Regression");
    await page.waitForFunction(() => document.querySelector<HTMLImageElement>("[data-testid=image-area] img")!.naturalWidth === 1600);
    expect(await boxCount(page)).toBe(0);
    expect(await page.getByTestId("issue-details").isVisible()).toBe(true);
    await toggle.click();
    await page.locator('[data-issue-box="2"]').waitFor();
    expect((await boxLook(page, "2")).zIndex).toBe("20");
    expect(await page.getByTestId("image-title").textContent()).toBe("Home page vs frame 1");
  });

  it("show selection and hover in their stacking, shadow, border and size, from box or row", async () => {
    const { page } = await open("geometry");
    const resting = {
      zIndex: "10",
      boxShadow: "none",
      transform: "none",
      border: "rgba(245, 116, 15, 0.6)",
      fill: "rgba(245, 116, 15, 0.3)",
    };
    await page.locator('[data-issue-box="1"]').click();
    await page.mouse.move(0, 0);
    await settled(page);
    expect(await boxLook(page, "1")).toEqual({
      zIndex: "20",
      boxShadow: "rgba(245, 116, 15, 0.3) 0px 0px 0px 3px, rgba(0, 0, 0, 0.15) 0px 4px 12px 0px",
      transform: "matrix(1.02, 0, 0, 1.02, 0, 0)",
      border: "rgb(168, 85, 247)",
      fill: "rgba(168, 85, 247, 0.6)",
    });
    expect(await boxLook(page, "2")).toEqual(resting);
    expect(await page.locator('[data-issue-row="1"]').getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByTestId("issue-details").textContent()).toContain("Position shift of the card");

    // Hovering the other issue's row lights its box up, below the selected one.
    await page.locator('[data-issue-row="2"]').hover();
    await settled(page);
    expect(await boxLook(page, "2")).toEqual({
      zIndex: "15",
      boxShadow: "rgba(245, 116, 15, 0.2) 0px 0px 0px 2px",
      transform: "matrix(1.02, 0, 0, 1.02, 0, 0)",
      border: "rgb(239, 68, 68)",
      fill: "rgba(239, 68, 68, 0.6)",
    });
    await page.mouse.move(0, 0);
    await settled(page);
    expect(await boxLook(page, "2")).toEqual(resting);

    // A second click on the same issue clears the selection; a click on the
    // other moves it; the close button clears it.
    await page.locator('[data-issue-row="1"]').click();
    expect(await page.getByTestId("issue-details").count()).toBe(0);
    await page.locator('[data-issue-box="2"]').click();
    await page.locator('[data-issue-row="1"]').click();
    expect(await page.getByTestId("issue-details").textContent()).toContain("Position shift of the card");
    await page.getByRole("button", { name: "Close" }).click();
    expect(await page.getByTestId("issue-details").count()).toBe(0);

    // The boxes still fit the image with the details panel open.
    await page.locator('[data-issue-box="2"]').click();
    await settled(page);
    const { imageWidth, boxes } = await boxGeometry(page);
    expect(boxes[0].x).toBeCloseTo(100 * (imageWidth / 2000), 0);
  });

  it("lift the hovered and the selected box over the boxes they overlap, for the pointer too", async () => {
    const { page } = await open("overlap");
    await page.locator('[data-issue-box="2"]').waitFor();
    // The issue whose box the pointer finds at the middle of the overlap.
    const onTop = () =>
      page.evaluate(() => {
        const [first, second] = [1, 2].map((id) => document.querySelector(`[data-issue-box="${id}"]`)!.getBoundingClientRect());
        const x = (Math.max(first.left, second.left) + Math.min(first.right, second.right)) / 2;
        const y = (Math.max(first.top, second.top) + Math.min(first.bottom, second.bottom)) / 2;
        return (document.elementFromPoint(x, y)?.closest("[data-issue-box]") as HTMLElement | null)?.dataset.issueBox;
      });
    expect(await onTop()).toBe("2");
    await page.locator('[data-issue-row="1"]').hover();
    await settled(page);
    expect(await onTop()).toBe("1");
    await page.locator('[data-issue-row="1"]').click();
    await page.locator('[data-issue-row="2"]').hover();
    await settled(page);
    expect(await onTop()).toBe("1");
    await page.locator('[data-issue-row="1"]').click();
    await page.mouse.move(0, 0);
    await settled(page);
    expect(await onTop()).toBe("2");
  });

  it("light up under the pointer: over a box or its badge, and from one box straight into the next", async () => {
    const { page } = await open("overlap");
    await page.locator('[data-issue-box="2"]').waitFor();
    const points = await page.evaluate(() => {
      const [first, second] = [1, 2].map((id) => document.querySelector(`[data-issue-box="${id}"]`)!.getBoundingClientRect());
      return {
        // Box 1 alone (above the overlap), the part of its badge left of it
        // (the badge is centred on the corner, within the 2 px border), and
        // box 2 alone (below the overlap).
        first: [first.left + 10, first.top + 10],
        badge: [first.left - 7, first.top + 2],
        second: [second.right - 10, second.bottom - 10],
      };
    });
    // The stacking level each of boxes 1 and 2 is given: "rest" for none of
    // its own (10 from its class).
    const levels = () =>
      page.evaluate(() => ["1", "2"].map((id) => document.querySelector<HTMLElement>(`[data-issue-box="${id}"]`)!.style.zIndex || "rest"));
    const settlesAt = (expected: string[]) => expect.poll(levels).toEqual(expected);
    // Two frames on, a change of hover the last move made has been drawn.
    const framesLater = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.mouse.move(points.first[0], points.first[1]);
    await settlesAt(["15", "rest"]);
    await page.mouse.move(points.badge[0], points.badge[1]);
    await framesLater();
    expect(await levels()).toEqual(["15", "rest"]);
    await page.mouse.move(points.first[0], points.first[1]);
    await page.mouse.move(points.second[0], points.second[1], { steps: 8 });
    await settlesAt(["rest", "15"]);
    await page.mouse.move(0, 0);
    await settlesAt(["rest", "rest"]);
  });
});

describe("a report of many issues", () => {
  it("draws every box at once and lists the rest of the rows as the list scrolls to its end", async () => {
    const { page, errors } = await open("many");
    await expect.poll(() => boxCount(page)).toBe(MANY_ISSUES);
    const first = await rowIds(page);
    expect(first.length).toBeLessThan(MANY_ISSUES);
    expect(first).toEqual(first.map((_, i) => String(i + 1)));

    // Scrolled to the end again and again, the list grows to every issue, in
    // report order.
    const list = page.locator("[data-issue-row]").first().locator("xpath=ancestor::div[contains(@class,'overflow-y-auto')][1]");
    await expect
      .poll(async () => {
        await list.evaluate((element) => element.scrollTo(0, element.scrollHeight));
        return (await rowIds(page)).length;
      })
      .toBe(MANY_ISSUES);
    expect(await rowIds(page)).toEqual(Array.from({ length: MANY_ISSUES }, (_, i) => String(i + 1)));

    // A row made late selects its issue like any other.
    await page.locator(`[data-issue-row="${MANY_ISSUES}"]`).click();
    expect(await page.locator(`[data-issue-row="${MANY_ISSUES}"]`).getAttribute("aria-pressed")).toBe("true");
    await settled(page);
    expect((await boxLook(page, String(MANY_ISSUES))).zIndex).toBe("20");
    expect(errors).toEqual([]);
  });
});

describe("the details of the chosen issue", () => {
  // Each field by its label, in order, with the lines it shows.
  const details = (page: Page) =>
    page.locator("[data-field]").evaluateAll((fields) =>
      fields.map((field) => {
        const value = field.lastElementChild!;
        const lines = [...value.querySelectorAll(":scope > div > div, :scope li")].map((line) => line.textContent);
        return [(field as HTMLElement).dataset.field, lines.length > 0 ? lines : [value.textContent]];
      }),
    );

  it.each([
    ["every optional field", "1", [
      ["Message", ["Missing element: button"]],
      ["Region", ["x: 10.5, y: 20.25100 × 40px"]],
      ["Position %", ["0.5% × 2%"]],
      ["Text Content", ['"Sign up"']],
      ["Colors", ["Target: #ff0000→Current: #00ff00"]],
      ["CSS Properties", ["font-size: 16px;", "color: #333;"]],
      ["CSS Changes", ["font-size: 18px"]],
      ["Suggested Fixes", ["Add the button", "Check the markup", "Rebuild"]],
    ]],
    // An empty text and an empty CSS object are present; absent fields are left out.
    ["an empty text and CSS object", "2", [
      ["Message", ["Text color mismatch in heading"]],
      ["Region", ["x: 300, y: 15050.5 × 12px"]],
      ["Position %", ["15% × 15%"]],
      ["Text Content", ['""']],
      ["CSS Properties", [""]],
    ]],
    ["no optional field", "3", [
      ["Message", ["Size difference of the logo"]],
      ["Region", ["x: 1200, y: 600200 × 100px"]],
      ["Position %", ["60% × 60%"]],
    ]],
  ])("shows %s", async (_name, row, expected) => {
    const { page } = await open("small");
    await page.locator(`[data-issue-row="${row}"]`).click();
    await page.getByTestId("issue-details").waitFor();
    expect(await details(page)).toEqual(expected);
  });

  it("fills the swatches with the two colours and marks each fix", async () => {
    const { page } = await open("small");
    await page.locator('[data-issue-row="1"]').click();
    const colors = page.locator('[data-field="Colors"]');
    expect(await colors.locator("span[style]").evaluateAll((swatches) => swatches.map((s) => getComputedStyle(s).backgroundColor))).toEqual([
      "rgb(255, 0, 0)",
      "rgb(0, 255, 0)",
    ]);
    expect(await page.locator('[data-field="Suggested Fixes"] li svg').count()).toBe(3);
  });
});

describe("issue-type chips", () => {
  it("filter the list and the two counts but not the summary count, and clear the selection", async () => {
    const { page } = await open("small");
    const chip = (key: string) => page.locator(`[data-chip="${key}"]`);
    expect(await chip("missing_element").textContent()).toBe("missing element: 1");
    expect(await chip("missing_element").getAttribute("title")).toBe("Click to filter by missing element");
    await page.locator('[data-issue-row="2"]').click();
    await page.getByTestId("issue-details").waitFor();

    await chip("missing_element").click();
    expect(await chip("missing_element").getAttribute("title")).toBe("Click to remove missing element");
    expect(await page.getByTestId("issue-details").count()).toBe(0);
    expect(await rowIds(page)).toEqual(["1"]);
    expect(await page.getByTestId("showing").textContent()).toBe("Showing 1 of 3 issues");
    expect(await page.getByTestId("list-count").textContent()).toBe("1 of 3");
    expect(await page.getByTestId("issue-count").textContent()).toBe("3 issues detected");

    await chip("size_difference").click();
    expect(await rowIds(page)).toEqual(["1", "3"]);
    expect(await page.getByTestId("showing").textContent()).toBe("Showing 2 of 3 issues");
    await settled(page);
    expect((await boxGeometry(page)).boxes.map((box) => box.id)).toEqual(["1", "3"]);

    await page.getByRole("button", { name: "Clear filters" }).click();
    expect(await rowIds(page)).toEqual(["1", "2", "3"]);
    expect(await page.getByTestId("showing").count()).toBe(0);
    expect(await page.getByTestId("list-count").count()).toBe(0);
  });

  it("are absent for an empty report, whose list says no issue matches", async () => {
    const { page } = await open("empty");
    expect(await page.getByTestId("issue-count").textContent()).toBe("0 issues detected");
    expect(await page.getByText("Issue Types:").count()).toBe(0);
    expect(await page.getByText("No issues match the selected filters").isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "Clear filters" }).isVisible()).toBe(true);
    // No visual-regression image: no switch, and the default title.
    expect(await page.getByRole("switch").count()).toBe(0);
    expect(await page.getByTestId("image-title").textContent()).toBe("Comparison Result");
  });
});

type Feedback = { text: string; color: string; animation: string; shownMs: number; goneMs?: number };

// Records, inside the page, each copy-feedback line as it appears (text,
// colour, animation) and when it goes, so a loaded machine cannot make the
// test miss a line that lasts 2000 ms.
async function recordFeedback(page: Page) {
  await page.evaluate(() => {
    const log: Feedback[] = [];
    (window as unknown as { __feedback: Feedback[] }).__feedback = log;
    new MutationObserver(() => {
      const line = document.querySelector<HTMLElement>("[data-testid=copy-feedback]");
      const last = log[log.length - 1];
      if (line && (!last || last.goneMs !== undefined)) {
        const style = getComputedStyle(line);
        log.push({ text: line.textContent ?? "", color: style.color, animation: style.animationName, shownMs: performance.now() });
      } else if (!line && last && last.goneMs === undefined) {
        last.goneMs = performance.now();
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  return async (count: number): Promise<Feedback> => {
    await page.waitForFunction(
      (n) => {
        const log = (window as unknown as { __feedback: Feedback[] }).__feedback;
        return log.length === n && log[n - 1].goneMs !== undefined;
      },
      count,
      { timeout: 30000 },
    );
    return page.evaluate((n) => (window as unknown as { __feedback: Feedback[] }).__feedback[n - 1], count);
  };
}

const GREEN = "oklch(0.627 0.194 149.214)";
const RED = "oklch(0.577 0.245 27.325)";

describe("copy buttons", () => {
  it("put the golden texts on the clipboard whatever the filter, with feedback for 2000 ms", async () => {
    const { page } = await open("small", { clipboard: true });
    const feedback = await recordFeedback(page);
    await page.locator('[data-chip="color_mismatch"]').click();
    const cases = [
      ["Copy for DEV", SMALL_REPORT_DEV, "DEV format copied!"],
      ["Copy for AI", SMALL_REPORT_AI, "AI format copied!"],
    ];
    for (const [index, [button, text, confirmation]] of cases.entries()) {
      await page.getByRole("button", { name: button }).click();
      const line = await feedback(index + 1);
      expect(line).toMatchObject({ text: confirmation, color: GREEN, animation: "pulse" });
      expect(line.goneMs! - line.shownMs).toBeGreaterThan(1900);
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(text);
    }
  });

  it("say 'Copy failed' in red when the clipboard refuses", async () => {
    const { page } = await open("small", { query: "&clipboard=denied" });
    const feedback = await recordFeedback(page);
    await page.getByRole("button", { name: "Copy for AI" }).click();
    const line = await feedback(1);
    expect(line).toMatchObject({ text: "Copy failed", color: RED, animation: "pulse" });
    expect(line.goneMs! - line.shownMs).toBeGreaterThan(1900);
  });
});

describe("download outside the desktop host", () => {
  it("saves the shown image's bytes under its name and leaves the page where it is", async () => {
    const { page } = await open("geometry");
    const before = page.url();
    for (const [name, image] of [
      ["error_map.png", "error-map.png"],
      ["visual_regression.png", "regression.png"],
    ]) {
      const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.getByRole("button", { name: "Download" }).click(),
      ]);
      expect(download.suggestedFilename()).toBe(name);
      expect(readFileSync((await download.path())!).equals(site.images.get(image)!)).toBe(true);
      expect(page.url()).toBe(before);
      await page.getByRole("switch").click();
    }
  });

  it("shows why a download failed beside the button", async () => {
    const { page, errors } = await open("broken-image");
    await page.getByRole("button", { name: "Download" }).click();
    const failure = page.getByTestId("download-error");
    await failure.waitFor();
    expect(await failure.textContent()).toBe("Download failed: HTTP 404 Not Found");
    expect(await page.getByText("Analysis Results").isVisible()).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe("reports the viewer cannot fully read", () => {
  it("shows missing figures as '—' and boxes only usable regions", async () => {
    const { page, errors } = await open("incomplete");
    const figures = await page.locator("[data-figure]").allTextContents();
    expect(figures).toEqual(["—", "—", "—"]);
    expect(await rowIds(page)).toEqual(["1", "2", "3"]);
    expect(await page.locator('[data-issue-row="1"]').textContent()).toContain("Position: (—, —)");
    await page.locator("[data-issue-box]").first().waitFor();
    expect((await boxGeometry(page)).boxes.map((box) => box.id)).toEqual(["3"]);
    await page.locator('[data-issue-row="1"]').click();
    const field = (label: string) => page.locator(`[data-field="${label}"]`).textContent();
    expect(await field("Region")).toBe("Region—");
    expect(await field("Position %")).toBe("Position %—");
    await page.locator('[data-issue-box="3"]').click();
    expect(await field("Position %")).toBe("Position %—");
    expect(errors).toEqual([]);
  });

  it("shows the fallback text for a report it cannot draw, and the page stays alive", async () => {
    const { page } = await open("null-report");
    expect(await page.getByText("This report cannot be shown.").isVisible()).toBe(true);
    const counter = page.getByTestId("harness-clicks");
    await counter.click();
    expect(await counter.textContent()).toBe("1");
  });
});
