// How an issue's message decides its colour and which issue-type filters it
// passes.
import { messageOf, type Correction } from "./comparison-report";

// The keyword that decided an issue's colour; "other" when none did.
export type IssueTone = "missing" | "color" | "size" | "position" | "other";

export interface IssueColor {
  // Badges, the details badge and the border of an active box.
  color: string;
  // Fill of an active box.
  activeFill: string;
  // Names the colour where a style sheet draws it (a box's number badge).
  tone: IssueTone;
}

// The first keyword found in the lower-cased message decides, wherever it
// stands in the message.
const KEYWORD_COLORS: ReadonlyArray<[string, IssueColor]> = [
  ["missing", { color: "rgb(239, 68, 68)", activeFill: "rgba(239, 68, 68, 0.6)", tone: "missing" }],
  ["color", { color: "rgb(245, 158, 11)", activeFill: "rgba(245, 158, 11, 0.6)", tone: "color" }],
  ["size", { color: "rgb(59, 130, 246)", activeFill: "rgba(59, 130, 246, 0.6)", tone: "size" }],
  ["position", { color: "rgb(168, 85, 247)", activeFill: "rgba(168, 85, 247, 0.6)", tone: "position" }],
];
const DEFAULT_COLOR: IssueColor = { color: "rgb(245, 116, 15)", activeFill: "rgba(245, 116, 15, 0.6)", tone: "other" };

export function issueColor(message: string): IssueColor {
  const lower = message.toLowerCase();
  for (const [keyword, color] of KEYWORD_COLORS) if (lower.includes(keyword)) return color;
  return DEFAULT_COLOR;
}

// An issue-type key as the chips show it: "_" becomes a space.
export function spacedKey(key: string): string {
  return key.replaceAll("_", " ");
}

const TOKEN_SEPARATORS = /[\s:,.\-]+/;

// Whether the correction's message names the issue type `key`: the key's
// words spaced or joined anywhere in the message, or else every word of the
// key, in the key's order, inside distinct tokens of the message.
export function matchesIssueType(correction: Correction, key: string): boolean {
  const message = messageOf(correction).toLowerCase();
  const spaced = spacedKey(key).toLowerCase();
  const joined = key.replaceAll("_", "").toLowerCase();
  if (message.includes(spaced) || message.includes(joined)) return true;
  const words = spaced.split(" ");
  let next = 0;
  for (const token of message.split(TOKEN_SEPARATORS)) {
    if (next < words.length && token.includes(words[next])) next += 1;
  }
  return next === words.length;
}

// The corrections that match at least one active key, in report order; all
// of them while no key is active.
export function filterCorrections(corrections: Correction[], activeKeys: ReadonlySet<string>): Correction[] {
  if (activeKeys.size === 0) return corrections;
  const keys = [...activeKeys];
  return corrections.filter((correction) => keys.some((key) => matchesIssueType(correction, key)));
}
