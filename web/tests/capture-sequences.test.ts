import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RELOAD_PAUSE_MS } from "@/components/web-capture/use-capture-gallery";
import type { CaptureOutputWriter } from "@/components/web-capture/use-capture-output";
import { captureAndStore, type CaptureSteps } from "@/components/web-capture/use-capture-run";
import { uploadChosenFile, type ManualUploadSteps } from "@/components/web-capture/use-manual-upload";

// The output text as the step shows it.
function recordedOutput() {
  let text = "";
  const writer: CaptureOutputWriter = {
    replace: (next) => void (text = next),
    appendLine: (line) => void (text = `${text}\n${line}`),
    appendAfterBlank: (line) => void (text = `${text}\n\n${line}`),
  };
  return { writer, lines: () => text.split("\n") };
}

const SCRIPT_OUTPUT = "Screenshot saved: /tmp/shots/page.png\nSize: 1512x900";
const SIZE = { width: 1512, length: null };

function captureSteps(overrides: Partial<CaptureSteps> = {}) {
  const steps = {
    capture: vi.fn(async () => SCRIPT_OUTPUT),
    upload: vi.fn(async () => "Successfully uploaded screenshot to: f/page.png"),
    deleteLocalFile: vi.fn(async () => "Successfully deleted local file: page.png"),
    reloadGallery: vi.fn(async () => true),
    ...overrides,
  };
  return steps;
}

function uploadSteps(overrides: Partial<ManualUploadSteps> = {}) {
  return {
    uploadTarget: vi.fn(async () => ({ folderUrl: "https://a.test/web-extracts/u@x.test", sasToken: "sv=1&sig=s" })),
    uploadBytes: vi.fn(async () => "stored"),
    reloadGallery: vi.fn(async () => true),
    ...overrides,
  };
}

const progress = () => ({ setUploading: vi.fn(), setStatus: vi.fn() });
const png = () => new File([new Uint8Array([137, 80, 78, 71])], "shot.png", { type: "image/png" });

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a capture after the script", () => {
  it.each([
    ["a cleanup that succeeds", undefined, ["✅ Successfully uploaded screenshot to: f/page.png", "🧹 Successfully deleted local file: page.png", "🔄 Gallery refreshed with new capture"]],
    ["a failed cleanup: no line, a warning, the gallery still reloaded", new Error("Permission denied"),
      ["   Path: /tmp/shots/page.png", "✅ Successfully uploaded screenshot to: f/page.png", "🔄 Gallery refreshed with new capture"]],
  ])("%s", async (_name, cleanupFailure, lastLines) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const steps = captureSteps(
      cleanupFailure ? { deleteLocalFile: vi.fn(async () => Promise.reject(cleanupFailure)) } : {},
    );
    const output = recordedOutput();
    const run = captureAndStore("chrome", "https://example.com", SIZE, steps, output.writer);
    await vi.runAllTimersAsync();
    await run;
    expect(output.lines().slice(-lastLines.length)).toEqual(lastLines);
    expect(steps.deleteLocalFile).toHaveBeenCalledWith("/tmp/shots/page.png");
    expect(steps.reloadGallery).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls.length).toBe(cleanupFailure ? 1 : 0);
  });

  it("reloads the gallery only after the pause, never before", async () => {
    const steps = captureSteps();
    const output = recordedOutput();
    const run = captureAndStore("edge", "https://example.com", SIZE, steps, output.writer);
    await vi.advanceTimersByTimeAsync(RELOAD_PAUSE_MS - 1);
    expect(steps.deleteLocalFile).toHaveBeenCalledTimes(1);
    expect(steps.reloadGallery).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(RELOAD_PAUSE_MS).toBe(1000);
    expect(steps.reloadGallery).toHaveBeenCalledTimes(1);
    expect(output.lines().at(-1)).toBe("🔄 Gallery refreshed with new capture");
  });
});

describe("a manual upload", () => {
  it.each([
    ["the upload fails", { uploadBytes: vi.fn(async () => Promise.reject("Upload failed with status 403: AuthorizationFailure")) },
      ["🔑 Fetching SAS token...", "📤 Uploading to Azure Blob Storage...", "❌ Upload failed: Upload failed with status 403: AuthorizationFailure"]],
    ["the SAS information fails", { uploadTarget: vi.fn(async () => Promise.reject(new Error('Container "web-extracts" not found in SAS response'))) },
      ["", "🔑 Fetching SAS token...", '❌ Upload failed: Container "web-extracts" not found in SAS response']],
  ])("when %s: the reason ends the output, no gallery reload", async (_name, overrides, lastLines) => {
    const steps = uploadSteps(overrides);
    const output = recordedOutput();
    const seen = progress();
    const run = uploadChosenFile(png(), "u@x.test", steps, output.writer, seen);
    await vi.runAllTimersAsync();
    await run;
    expect(output.lines().slice(0, 2)).toEqual(["📤 Manual Upload Started", "   File: shot.png"]);
    expect(output.lines().slice(-lastLines.length)).toEqual(lastLines);
    expect(output.lines()).not.toContain("✅ Upload successful!");
    expect(steps.reloadGallery).not.toHaveBeenCalled();
    expect(seen.setUploading).toHaveBeenCalledWith(true);
  });

  it("without an e-mail: refused before it starts", async () => {
    const steps = uploadSteps();
    const output = recordedOutput();
    const seen = progress();
    await uploadChosenFile(png(), undefined, steps, output.writer, seen);
    expect(output.lines()).toEqual(["❌ Error: User email not available for upload"]);
    expect(seen.setUploading).not.toHaveBeenCalled();
    expect(seen.setStatus).not.toHaveBeenCalled();
    expect(steps.uploadTarget).not.toHaveBeenCalled();
    expect(steps.uploadBytes).not.toHaveBeenCalled();
  });

  it("reloads the gallery only after the pause", async () => {
    const steps = uploadSteps();
    const output = recordedOutput();
    const run = uploadChosenFile(png(), "u@x.test", steps, output.writer, progress());
    await vi.advanceTimersByTimeAsync(RELOAD_PAUSE_MS - 1);
    expect(steps.uploadBytes).toHaveBeenCalledTimes(1);
    expect(output.lines().at(-1)).toBe("✅ Upload successful!");
    expect(steps.reloadGallery).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(steps.reloadGallery).toHaveBeenCalledTimes(1);
    expect(output.lines().slice(-2)).toEqual(["🔄 Refreshing gallery...", "✅ Gallery refreshed with new image"]);
  });
});
