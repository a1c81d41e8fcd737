// Helpers of the Capture and Compare page tests: moving through the
// workspace's steps as a user does, and reading the Capture step's output.
import type { Page } from "playwright-core";

const stepBar = (page: Page) => page.getByRole("navigation", { name: "Workspace steps" });

// The footer's "Next" of the step shown (the step bar has its own arrows).
export const footerNext = (page: Page) => page.locator("main").getByRole("button", { name: "Next", exact: true });

// Home, then "New Comparison": the Extract step, afresh.
export async function openExtractStep(page: Page): Promise<void> {
  if ((await stepBar(page).count()) > 0) await stepBar(page).getByRole("button", { name: "Back" }).click();
  await page.getByRole("button", { name: "New Comparison" }).click();
  await footerNext(page).waitFor();
}

// The Capture step, afresh (its panel starts empty each time).
export async function openCaptureStep(page: Page): Promise<void> {
  await openExtractStep(page);
  await footerNext(page).click();
  await page.getByRole("heading", { name: "Web Capture", exact: true }).waitFor();
}

export const captureOutput = (page: Page) => page.getByTestId("capture-output");

// Waits until no capture runs (the buttons read "Launch …" again, each after
// its logo's alternative text), then
// answers the output text.
export async function captureEnded(page: Page, timeout = 90000): Promise<string> {
  await page.getByRole("button", { name: /Launch Edge$/ }).waitFor({ timeout });
  return (await captureOutput(page).count()) > 0 ? captureOutput(page).innerText() : "";
}

// Types an address and starts a capture with a button ("Launch Chrome",
// "Launch Edge") or the Enter key.
export async function startCapture(page: Page, address: string, how: "Launch Chrome" | "Launch Edge" | "Enter"): Promise<void> {
  const field = page.getByLabel("Website URL");
  await field.fill(address);
  if (how === "Enter") await field.press("Enter");
  else await page.getByRole("button", { name: new RegExp(`${how}$`) }).click();
}

// In the Extract step: lists the frames ("Refresh") and chooses the one
// named `frame`.
export async function chooseFrame(page: Page, frame: string): Promise<void> {
  await page.getByRole("button", { name: "Refresh" }).click();
  await page.getByRole("button", { name: new RegExp(frame.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")) }).click();
  await page.getByText("Dimensions stored globally").waitFor();
}

// In the Capture step: chooses the gallery's entry of blob `name`.
export async function chooseCapture(page: Page, name: string): Promise<void> {
  const entry = page.getByRole("list", { name: "Captures" }).getByRole("button").filter({ hasText: name });
  await entry.click();
  await page.getByTestId("capture-details").getByText(name).first().waitFor();
}

// From the Compare step back to Capture and on again: a fresh Compare
// panel with the selection kept.
export async function reopenCompareStep(page: Page): Promise<void> {
  // The footer's "Back" (the step bar's, before it, goes home).
  await page.locator("main").getByRole("button", { name: "Back", exact: true }).last().click();
  await footerNext(page).click();
  await page.getByRole("heading", { name: "Layout Comparison" }).waitFor();
}
