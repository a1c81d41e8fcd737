import { describe, expect, it } from "vitest";
import {
  comparisonEntries,
  comparisonError,
  comparisonFileKind,
  comparisonFileName,
  pickComparisonOutputs,
  type ComparisonFile,
} from "@/lib/layout-comparison";

// A relay refusal for a failed HTTP status: the envelope as JSON text.
const refusal = (status: number, body: unknown) =>
  JSON.stringify({ body, headers: { "content-type": "application/json" }, status, statusText: "x" });

const COLD = "The analysis service is temporarily unavailable. This can happen when the service is starting up (cold start) or is experiencing high load.";

describe("comparisonError", () => {
  it.each([
    ["500 with 503 in its detail", refusal(500, { detail: "upstream 503 Service Unavailable" }),
      `${COLD}\n\nPlease wait 30-60 seconds and try again. If the problem persists, the backend service may need attention.`],
    ["500 without detail", refusal(500, {}),
      "The backend service encountered an error.\n\nAn internal server error occurred. Please try again later."],
    ["500 with a timeout detail: the status rule first", refusal(500, { detail: "Worker timeout" }),
      "The backend service encountered an error.\n\nWorker timeout"],
    ["401 whatever its detail", refusal(401, { detail: "Invalid or expired token" }),
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again."],
    ["403", refusal(403, { detail: "User mismatch" }),
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again."],
    ["401 with a timeout detail: the status rule first", refusal(401, { detail: "Token validation timeout" }),
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again."],
    ["403 with a timeout detail", refusal(403, { detail: "timeout" }),
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again."],
    ["504 with TimeOut in any case", refusal(504, { detail: "Gateway TimeOut" }),
      "The analysis request timed out.\n\nThe image analysis is taking longer than expected. Please try with smaller images or try again later."],
    ["422 with a text detail: the detail alone, once", refusal(422, { detail: "Image too small" }), "Image too small"],
    ["422 without detail", refusal(422, { message: "x" }), "Failed to compare images"],
    ["a body that is plain text", refusal(502, "Bad gateway"), "Failed to compare images"],
    ["422 with a validation list: its compact JSON as the detail", refusal(422, { detail: [{ loc: ["body", "threshold"], msg: "Input should be 25" }] }),
      'Failed to compare images\n\n[{"loc":["body","threshold"],"msg":"Input should be 25"}]'],
    ["500 with a list: the rule's advice, no JSON", refusal(500, { detail: ["x"] }),
      "The backend service encountered an error.\n\nAn internal server error occurred. Please try again later."],
    ["a host text that is not JSON", "Network error: connection refused", "Network error: connection refused"],
    ["the sign-in failure", "Authentication required. Please log in to access the backend API.",
      "Authentication required. Please log in to access the backend API."],
    ["JSON that is no object", "[1,2]", "[1,2]"],
  ])("%s", (_name, failure, expected) => {
    expect(comparisonError(failure).text).toBe(expected);
  });

  it.each([
    ["the cold start", refusal(500, { detail: "upstream 503 Service Unavailable" }), true],
    ["a detail of the backend's that says so", refusal(422, { detail: "Model temporarily unavailable" }), true],
    ["a server error", refusal(500, {}), false],
    ["an expired session", refusal(401, { detail: "503 temporarily" }), false],
    ["a host text", "Network error: connection refused", false],
  ])("offers Retry for %s: %s", (_name, failure, offerRetry) => {
    expect(comparisonError(failure).offerRetry).toBe(offerRetry);
  });
});

describe("comparisonEntries", () => {
  const names = (list: Array<{ name: string }>) => list.map((e) => e.name);
  const listing = ["U/cmp_1/a.png", "U/cmp_10/b.png", "U/cmp_1/r.json", "U/cmp_1x.png", "V/cmp_1/c.png"].map((name) => ({ name }));

  it.each([
    ["a folder with its slash", "U/cmp_1/", ["U/cmp_1/a.png", "U/cmp_1/r.json"]],
    ["a folder without its slash keeps out its sibling", "U/cmp_1", ["U/cmp_1/a.png", "U/cmp_1/r.json"]],
    ["a plain name prefix", "U/cmp_1x", ["U/cmp_1x.png"]],
    ["a name prefix that is no folder", "U/cmp", ["U/cmp_1/a.png", "U/cmp_10/b.png", "U/cmp_1/r.json", "U/cmp_1x.png"]],
    ["a folder that holds nothing", "U/cmp_2/", []],
    ["letter case counts", "u/cmp_1/", []],
  ])("%s", (_name, folder, expected) => {
    expect(names(comparisonEntries(listing, folder))).toEqual(expected);
  });
});

describe("the output files", () => {
  it("names and kinds", () => {
    expect(comparisonFileName("U/cmp_1/a.png")).toBe("a.png");
    expect(comparisonFileName("U/cmp_1/")).toBe("U/cmp_1/");
    expect(["a.png", "a.jpg", "a.jpeg", "X.PNG", "a.JSON", "r.json", "notes.txt"].map(comparisonFileKind)).toEqual(
      ["image", "image", "image", null, null, "json", null],
    );
  });

  it("picks the error map, the visual-regression image and the first drawable report", () => {
    const image = (name: string): ComparisonFile => ({ name, url: `u/${name}`, type: "image" });
    const json = (name: string, content: unknown): ComparisonFile => ({ name, url: `u/${name}`, type: "json", content });
    const report = { summary: { diff_regions_count: 0 }, corrections: [] };
    const files = [
      image("x_VIS_REGR.png"),
      image("x_error_map.png"),
      json("null.json", { summary: {}, corrections: null }),
      json("text.json", { summary: "good", corrections: [] }),
      json("r.json", report),
      json("later.json", report),
    ];
    const picked = pickComparisonOutputs(files);
    expect(picked.errorMap?.name).toBe("x_error_map.png");
    expect(picked.visualRegression?.name).toBe("x_VIS_REGR.png");
    expect(picked.report?.name).toBe("r.json");
    expect(pickComparisonOutputs(files.slice(0, 4)).report).toBeNull();
  });
});
