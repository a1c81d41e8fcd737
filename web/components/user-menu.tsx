"use client";

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useAuth } from "@/components/authentication-provider";
import { useFocusTrap } from "@/components/use-focus-trap";
import { ChevronDownIcon, QuestionCircleIcon, SignOutIcon, UserIcon } from "@/components/workspace/icons";
import { initials } from "@/lib/initials";

function Avatar({ text, size }: { text: string; size: "small" | "large" }) {
  const box = size === "small" ? "h-8 w-8 text-sm" : "h-12 w-12 text-lg";
  return (
    <span className={`flex shrink-0 items-center justify-center rounded-full bg-brand-deeper text-white ${box}`} aria-hidden="true">
      {text}
    </span>
  );
}

// The account drop-down at the right end of the workspace header: who is
// signed in, the profile and help pages, and sign-out.
export default function UserMenu() {
  const { user, logout } = useAuth();
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  const name = user?.name || "User";
  const email = user?.username || "No email";
  const letters = initials(name);

  // A press anywhere outside the trigger and the panel closes the menu.
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (menu.current && !menu.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  // Open, the menu holds the focus (first entry first) and Escape gives it
  // back to the trigger.
  useFocusTrap(panel, open, () => setOpen(false), {
    initialFocus: (box) => box.querySelector<HTMLElement>("[role=menuitem]"),
  });

  // The arrow keys, Home and End move between the entries, round the ends.
  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const entries = Array.from(panel.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? []);
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const next: Record<string, number> = {
      ArrowDown: (at + 1) % entries.length,
      ArrowUp: (at - 1 + entries.length) % entries.length,
      Home: 0,
      End: entries.length - 1,
    };
    if (entries.length === 0 || !(event.key in next)) return;
    event.preventDefault();
    entries[next[event.key]].focus();
  };

  const signOut = async () => {
    setOpen(false);
    await logout();
  };

  const entry = "flex w-full items-center gap-3 px-4 py-2 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-800";
  return (
    <div ref={menu} className="relative">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        className="flex items-center gap-2 rounded-full p-1 pr-2 hover:bg-gray-100 focus:outline-none focus:ring-2 focus:ring-brand dark:hover:bg-gray-800"
      >
        <Avatar text={letters} size="small" />
        <span className="hidden text-sm text-gray-800 md:inline dark:text-gray-200">{name}</span>
        <ChevronDownIcon className={`h-4 w-4 text-gray-500 transition-transform ${open ? "rotate-180" : ""}`} />
      </button>
      {open && (
        <div
          ref={panel}
          role="menu"
          onKeyDown={onMenuKey}
          className="absolute right-0 top-full z-50 mt-2 w-72 rounded-xl border border-gray-200 bg-white py-2 shadow-xl dark:border-gray-700 dark:bg-gray-900"
        >
          <div className="flex items-center gap-3 border-b border-gray-100 px-4 pb-3 pt-1 dark:border-gray-800">
            <Avatar text={letters} size="large" />
            <div className="min-w-0">
              <p className="truncate text-gray-900 dark:text-gray-100">{name}</p>
              <p className="truncate text-sm text-gray-500 dark:text-gray-400">{email}</p>
            </div>
          </div>
          <a role="menuitem" href="/profile" onClick={() => setOpen(false)} className={`${entry} text-gray-700 dark:text-gray-200`}>
            <UserIcon className="h-4 w-4" />
            Profile Settings
          </a>
          <a role="menuitem" href="/help" onClick={() => setOpen(false)} className={`${entry} text-gray-700 dark:text-gray-200`}>
            <QuestionCircleIcon className="h-4 w-4" />
            Help &amp; Support
          </a>
          <hr className="my-2 border-gray-100 dark:border-gray-800" />
          <button type="button" role="menuitem" onClick={() => void signOut()} className={`${entry} text-red-600 dark:text-red-400`}>
            <SignOutIcon className="h-4 w-4" />
            Sign Out
          </button>
        </div>
      )}
    </div>
  );
}
