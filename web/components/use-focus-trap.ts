"use client";

import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "area[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "summary",
  "iframe",
  "[contenteditable]:not([contenteditable=false])",
  "[tabindex]",
].join(",");

// The elements inside `container` that Tab reaches, in document order: the
// ones that are drawn (a closed <details> hides its content) and not taken
// out of the tab order.
export function tabbableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0 && !element.closest("[inert]"),
  );
}

export interface FocusTrapOptions {
  // Where focus goes when the trap starts; the container itself (which then
  // needs tabIndex -1) when absent or when it answers null.
  initialFocus?: (container: HTMLElement) => HTMLElement | null;
}

// While `active`: focus moves into `container`, Tab and Shift+Tab cycle
// through its controls only, and Escape calls `onEscape`. When it ends, focus
// goes back to the element that had it before, unless the user has put it
// somewhere else in the meantime.
export function useFocusTrap(
  container: RefObject<HTMLElement | null>,
  active: boolean,
  onEscape: () => void,
  options: FocusTrapOptions = {},
): void {
  // The callers pass new closures on every render; the trap must not restart
  // (and steal focus back) because of that.
  const escape = useRef(onEscape);
  const initial = useRef(options.initialFocus);
  useEffect(() => {
    escape.current = onEscape;
    initial.current = options.initialFocus;
  });

  useEffect(() => {
    const box = container.current;
    if (!active || !box) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (initial.current?.(box) ?? box).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        escape.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = tabbableIn(box);
      const current = document.activeElement;
      const inside = current !== null && current !== box && box.contains(current);
      if (items.length === 0) {
        event.preventDefault();
        box.focus();
      } else if (event.shiftKey && (!inside || current === items[0])) {
        event.preventDefault();
        items[items.length - 1].focus();
      } else if (!event.shiftKey && (!inside || current === items[items.length - 1])) {
        event.preventDefault();
        items[0].focus();
      }
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      const now = document.activeElement;
      const leftInside = now === null || now === document.body || box.contains(now);
      if (opener && opener.isConnected && leftInside) opener.focus();
    };
  }, [active, container]);
}
