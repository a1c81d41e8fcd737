// The initials on a user's avatar: the first character of each blank-
// separated word, upper-cased, at most two. Characters are counted as code
// points, so a name outside the Basic Multilingual Plane keeps whole letters.
export function initials(text: string): string {
  const firsts = text
    .split(" ")
    .filter((word) => word !== "")
    .map((word) => Array.from(word)[0])
    .join("");
  return Array.from(firsts.toUpperCase()).slice(0, 2).join("");
}
