import { describe, expect, it } from "vitest";
import type { BlobEntry } from "@/services/host-commands";
import { answerOutcome, badgeOf, EMPTY_ANSWER, failureOutcome, galleryEntries, type ExtractionRecord } from "@/lib/figma-extraction";

const envelope = (body: unknown, status = 200) =>
  JSON.stringify({ status, statusText: status === 200 ? "OK" : "Error", headers: { "content-type": "application/json" }, body });

describe("an extraction's outcome", () => {
  it.each<[string, string, ReturnType<typeof answerOutcome>]>([
    ["a JSON body is the record's data", envelope({ file_key: "K", frames: 3 }), { responseData: { file_key: "K", frames: 3 } }],
    ["a text body too", envelope("queued"), { responseData: "queued" }],
    ["an empty body ends as an error", envelope(""), { error: EMPTY_ANSWER }],
    ["so does a null body", envelope(null), { error: EMPTY_ANSWER }],
    ["an answer that is not the relay's envelope is shown as it came", "<html>", { error: "<html>" }],
  ])("of a 2xx: %s", (_case, text, expected) => {
    expect(answerOutcome(text)).toEqual(expected);
  });

  it.each<[string, unknown, string]>([
    ["an object body as compact JSON", new Error(envelope({ detail: "Extraction failed" }, 500)), '{"detail":"Extraction failed"}'],
    ["a list body as compact JSON", new Error(envelope([{ loc: ["body", "file_url"] }], 422)), '[{"loc":["body","file_url"]}]'],
    ["a null body as null", new Error(envelope(null, 502)), "null"],
    ["a text body as it stands", new Error(envelope("Not a Figma link", 400)), "Not a Figma link"],
    ["a number body as text", new Error(envelope(7, 500)), "7"],
    ["an empty body: the whole failure text", new Error(envelope("", 500)), envelope("", 500)],
    ["a zero body: the whole failure text", new Error(envelope(0, 500)), envelope(0, 500)],
    ["a host rejection's plain text", "Network error: connection refused", "Network error: connection refused"],
    ["JSON without a body", new Error('{"status":500}'), '{"status":500}'],
    ["a JSON value that is no object", new Error("42"), "42"],
  ])("of a failure: %s", (_case, reason, expected) => {
    expect(failureOutcome(reason)).toBe(expected);
  });

  it.each<[string, Partial<ExtractionRecord>, string]>([
    ["running", {}, "PROCESSING"],
    ["answered", { responseData: { frames: 3 }, duration: 12 }, "SUCCESS"],
    ["failed", { error: "boom", duration: 12 }, "ERROR"],
    ["failed with an empty text", { error: "", duration: 12 }, "ERROR"],
  ])("is drawn as a badge: %s", (_case, outcome, expected) => {
    const record: ExtractionRecord = { id: "extract-1", timestamp: new Date(1), figmaUrl: "u", userEmail: "e", ...outcome };
    expect(badgeOf(record)).toBe(expected);
  });
});

describe("the gallery's frames", () => {
  const at = (second: number) => new Date(Date.UTC(2026, 11, 16, 10, 0, second)).toUTCString();
  const entry = (name: string, second: number): BlobEntry => ({
    name: `alice@contoso.quorvend.test/K/${name}`,
    url: `https://devstoreaccount1.blob.quorvend.test/figma-extracts/${name}?sig=x`,
    size: 1,
    lastModified: at(second),
    contentType: "",
  });

  it("keeps images only, by the lower-cased ending", () => {
    const names = galleryEntries(
      ["a.png", "b.JPG", "c.jpeg", "d.Svg", "manifest.json", "e.gif", "f.png.txt", "png"].map((name, i) => entry(name, i)),
    ).map((frame) => frame.name.split("/").pop());
    expect(names).toEqual(["d.Svg", "c.jpeg", "b.JPG", "a.png"]);
  });

  it("takes the ten newest, newest first", () => {
    const listing = Array.from({ length: 12 }, (_, i) => entry(`f${i}.png`, (i * 7) % 12));
    const frames = galleryEntries(listing);
    expect(frames).toHaveLength(10);
    const times = frames.map((frame) => Date.parse(frame.lastModified));
    expect(times).toEqual([...times].sort((a, b) => b - a));
    expect(Math.min(...times)).toBe(Date.parse(at(2)));
  });
});
