"use client";

import { useState, type ComponentType } from "react";
import { MonitorIcon, MoonIcon, SunIcon } from "@/components/workspace/icons";
import type { IconProps } from "@/components/analysis-viewer/icons";
import type { KnownThemeChoice } from "@/lib/theme-choice";

type PreferencesPanelProps = { theme: string; onThemeChange: (choice: KnownThemeChoice) => void };

const APPEARANCES: Array<{ choice: KnownThemeChoice; label: string; Icon: ComponentType<IconProps> }> = [
  { choice: "light", label: "Light", Icon: SunIcon },
  { choice: "dark", label: "Dark", Icon: MoonIcon },
  { choice: "system", label: "System", Icon: MonitorIcon },
];

const NOTIFICATIONS = [
  { title: "Comparison Complete", hint: "Get notified when layout comparison is done" },
  { title: "Upload Success", hint: "Get notified when files are uploaded successfully" },
];

// A switch that only changes its own look: nothing stores or reads it.
function NotificationSwitch({ title, hint }: { title: string; hint: string }) {
  const [on, setOn] = useState(true);
  return (
    <div className="flex items-center justify-between gap-4 py-3">
      <div>
        <p className="text-gray-900 dark:text-gray-100">{title}</p>
        <p className="text-sm text-gray-500 dark:text-gray-400">{hint}</p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={title}
        onClick={() => setOn((was) => !was)}
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${on ? "bg-brand" : "bg-gray-300 dark:bg-gray-600"}`}
      >
        <span className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ${on ? "left-[1.375rem]" : "left-0.5"}`} />
      </button>
    </div>
  );
}

// "Preferences": the colour scheme and two notification switches.
export default function PreferencesPanel({ theme, onThemeChange }: PreferencesPanelProps) {
  return (
    <div className="space-y-6">
      <h2 className="text-2xl text-gray-900 dark:text-gray-100">Preferences</h2>
      <section>
        <h3 className="text-lg text-gray-900 dark:text-gray-100">Appearance</h3>
        <p className="mb-3 text-sm text-gray-500 dark:text-gray-400">Choose how the app looks to you</p>
        <div className="grid grid-cols-3 gap-3">
          {APPEARANCES.map(({ choice, label, Icon }) => {
            const current = theme === choice;
            return (
              <button
                key={choice}
                type="button"
                aria-pressed={current}
                onClick={() => onThemeChange(choice)}
                className={`flex flex-col items-center gap-2 rounded-lg border-2 p-4 text-sm ${
                  current
                    ? "border-brand bg-orange-50 text-brand-deeper dark:bg-orange-950/40 dark:text-brand"
                    : "border-gray-200 text-gray-700 hover:border-gray-300 dark:border-gray-700 dark:text-gray-300"
                }`}
              >
                <Icon className="h-6 w-6" />
                {label}
              </button>
            );
          })}
        </div>
      </section>
      <hr className="border-gray-200 dark:border-gray-800" />
      <section>
        <h3 className="text-lg text-gray-900 dark:text-gray-100">Notifications</h3>
        <div className="divide-y divide-gray-100 dark:divide-gray-800">
          {NOTIFICATIONS.map((row) => (
            <NotificationSwitch key={row.title} {...row} />
          ))}
        </div>
      </section>
    </div>
  );
}
