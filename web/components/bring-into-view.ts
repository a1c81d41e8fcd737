"use client";

import { useEffect, type RefObject } from "react";

// "top": the element's top to the top of the view, below the header;
// "if-hidden": the same, unless the element is wholly in view already.
export type Reveal = "top" | "if-hidden";

// Scrolls the page to the element. The element's scroll margin (scroll-mt-*,
// the fixed header's height and a little) keeps its top clear of the header.
export function bringIntoView(element: HTMLElement | null, reveal: Reveal): void {
  if (!element) return;
  if (reveal === "if-hidden") {
    const headerClearance = parseFloat(getComputedStyle(element).scrollMarginTop) || 0;
    const { top, bottom } = element.getBoundingClientRect();
    if (top >= headerClearance && bottom <= window.innerHeight) return;
  }
  element.scrollIntoView({ block: "start", behavior: "instant" });
}

// Brings the element into view whenever `shown` changes to a value other
// than null, undefined or false: new content opens where the user can see it.
export function useBringIntoView(ref: RefObject<HTMLElement | null>, shown: unknown, reveal: Reveal): void {
  useEffect(() => {
    if (shown === null || shown === undefined || shown === false) return;
    bringIntoView(ref.current, reveal);
  }, [ref, shown, reveal]);
}
