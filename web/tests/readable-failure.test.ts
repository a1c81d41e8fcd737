import { describe, expect, it } from "vitest";
import { loadFailedText } from "@/components/workspace/use-recent-projects";
import { readableFailure } from "@/services/backend-api";

// A relay refusal as the host writes it: compact, keys sorted, the
// response's headers included.
function envelope(status: number, statusText: string, body: unknown): string {
  return JSON.stringify({
    body,
    headers: { "content-type": "application/json", date: "Thu, 17 Dec 2026 01:00:00 GMT", "x-request-id": "4f1c" },
    status,
    statusText,
  });
}

const LIST = "Failed to list blobs in comparisons-done: ";

describe("a failure as a sentence", () => {
  it.each<[string, unknown, string]>([
    ["the backend's detail, for the refusal of the SAS request inside the listing's text", LIST + envelope(403, "Forbidden", { detail: "User mismatch" }), `${LIST}User mismatch`],
    ["the status and its phrase when the body has no detail", LIST + envelope(500, "Internal Server Error", { error: "boom" }), `${LIST}HTTP 500 Internal Server Error`],
    ["the status and its phrase for a plain-text body", LIST + envelope(502, "Bad Gateway", "<html>upstream</html>"), `${LIST}HTTP 502 Bad Gateway`],
    ["the status and its phrase for a detail that is not a text", envelope(422, "Unprocessable Entity", { detail: [{ msg: "field required" }] }), "HTTP 422 Unprocessable Entity"],
    ["the status alone when the phrase is empty", envelope(599, "", null), "HTTP 599"],
    ["an empty detail counts as none", envelope(401, "Unauthorized", { detail: "  " }), "HTTP 401 Unauthorized"],
    ["a detail over lines reads as one line", envelope(400, "Bad Request", { detail: "Token\n  expired" }), "Token expired"],
    ["a wrapped error's message without its \"Error: \"", LIST + "Error: Failed to fetch SAS token: HTTP 204", `${LIST}Failed to fetch SAS token: HTTP 204`],
    ["an error object's message", new Error("Backend API URL not configured"), "Backend API URL not configured"],
    ["a host text that is no envelope stays as it is", LIST + "Network error: Could not resolve host", `${LIST}Network error: Could not resolve host`],
    ["a broken envelope stays as it is", LIST + '{"body":{"detail":"cut', `${LIST}{"body":{"detail":"cut`],
  ])("%s", (_case, reason, expected) => {
    expect(readableFailure(reason)).toBe(expected);
  });

  it("cuts a long detail and never shows the envelope's headers", () => {
    const text = readableFailure(LIST + envelope(400, "Bad Request", { detail: "x".repeat(1000) }));
    expect(text).toBe(`${LIST}${"x".repeat(300)}…`);
    expect(text).not.toContain("x-request-id");
  });

  it("composes the recent comparisons' failure line", () => {
    expect(loadFailedText(LIST + envelope(403, "Forbidden", { detail: "User mismatch" }))).toBe(
      "Could not load recent comparisons: Failed to list blobs in comparisons-done: User mismatch",
    );
    expect(loadFailedText("Storage account not configured")).toBe("Could not load recent comparisons: Storage account not configured");
  });
});
