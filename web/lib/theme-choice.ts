"use client";

import { useEffect, useState } from "react";
import { THEME_STORAGE_KEY } from "./theme-script";

// The three choices the profile page offers. A stored text outside them is
// kept as it is and shows as light.
export const THEME_CHOICES = ["light", "dark", "system"] as const;
export type KnownThemeChoice = (typeof THEME_CHOICES)[number];

export const SYSTEM_DARK_QUERY = "(prefers-color-scheme: dark)";

function storedChoice(): string | null {
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

// Sets the root element's `dark` class for a choice and stores the choice.
export function applyThemeChoice(choice: string): void {
  const dark = choice === "dark" || (choice === "system" && window.matchMedia(SYSTEM_DARK_QUERY).matches);
  document.documentElement.classList.toggle("dark", dark);
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, choice);
  } catch {
    // Storage refused: the choice holds for this document only.
  }
}

// The theme choice of the profile page: read from storage once mounted
// ("system" until then and when nothing is stored), applied and stored on
// every change, and following the operating system while it is "system".
export function useThemeChoice(): [string, (choice: KnownThemeChoice) => void] {
  // null until the stored value has been read, so nothing is written over
  // it before then.
  const [choice, setChoice] = useState<string | null>(null);

  useEffect(() => {
    setChoice(storedChoice() || "system");
  }, []);

  useEffect(() => {
    if (choice === null) return;
    applyThemeChoice(choice);
    if (choice !== "system") return;
    const query = window.matchMedia(SYSTEM_DARK_QUERY);
    const follow = () => applyThemeChoice("system");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [choice]);

  return [choice ?? "system", setChoice];
}
