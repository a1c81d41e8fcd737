"use client";

import { useState } from "react";
import { useAuth } from "@/components/authentication-provider";
import { ArrowLeftIcon, GearIcon, UserIcon } from "@/components/workspace/icons";
import { useThemeChoice } from "@/lib/theme-choice";
import GeneralPanel from "./general-panel";
import PreferencesPanel from "./preferences-panel";

const TABS = [
  { id: "general", label: "General", Icon: UserIcon },
  { id: "preferences", label: "Preferences", Icon: GearIcon },
] as const;
type TabId = (typeof TABS)[number]["id"];

// The profile page's content: the signed-out text until the sign-in context
// has a user, then the header, the tab list and the active tab.
export default function ProfileSettings() {
  const { user, logout } = useAuth();
  const [tab, setTab] = useState<TabId>("general");
  const [theme, setTheme] = useThemeChoice();

  if (!user) {
    return (
      <main className="flex min-h-screen items-center justify-center bg-gray-50 dark:bg-gray-950">
        {/* The page's title for assistive technology; the screen shows the text alone. */}
        <h1 className="sr-only">Profile Settings</h1>
        <p className="text-gray-500 dark:text-gray-400">Please sign in to view your profile.</p>
      </main>
    );
  }

  return (
    <main className="min-h-screen bg-gray-50 dark:bg-gray-950">
      <header className="border-b border-gray-200 bg-white dark:border-gray-800 dark:bg-gray-900">
        <div className="mx-auto flex max-w-6xl items-center gap-4 px-6 py-5">
          <button
            type="button"
            aria-label="Back"
            onClick={() => window.history.back()}
            className="rounded-lg p-2 text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
          >
            <ArrowLeftIcon className="h-5 w-5" />
          </button>
          <div>
            <h1 className="text-2xl text-gray-900 dark:text-gray-100">Profile Settings</h1>
            <p className="text-sm text-gray-500 dark:text-gray-400">Manage your account settings and preferences</p>
          </div>
        </div>
      </header>
      <div className="mx-auto grid max-w-6xl grid-cols-1 gap-6 px-6 py-8 md:grid-cols-4">
        <nav role="tablist" aria-label="Profile sections" className="space-y-1">
          {TABS.map(({ id, label, Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
              className={`flex w-full items-center gap-3 rounded-lg px-4 py-2 text-left ${
                tab === id
                  ? "bg-orange-50 text-brand-deeper dark:bg-orange-950/40 dark:text-brand"
                  : "text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
              }`}
            >
              <Icon className="h-5 w-5" />
              {label}
            </button>
          ))}
        </nav>
        <section
          role="tabpanel"
          aria-label={TABS.find((entry) => entry.id === tab)?.label}
          className="rounded-xl border border-gray-200 bg-white p-6 md:col-span-3 dark:border-gray-800 dark:bg-gray-900"
        >
          {tab === "general" ? (
            <GeneralPanel user={user} onSignOut={() => void logout()} />
          ) : (
            <PreferencesPanel theme={theme} onThemeChange={setTheme} />
          )}
        </section>
      </div>
    </main>
  );
}
