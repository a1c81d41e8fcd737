"use client";

import type { AccountInfo } from "@azure/msal-browser";
import { initials } from "@/lib/initials";

type GeneralPanelProps = { user: AccountInfo; onSignOut: () => void };

function ReadOnlyField({ label, value }: { label: string; value: string }) {
  return (
    <label className="block">
      <span className="mb-1 block text-sm text-gray-600 dark:text-gray-400">{label}</span>
      <input
        type="text"
        readOnly
        value={value}
        className="w-full rounded-lg border border-gray-300 bg-gray-50 px-3 py-2 text-gray-900 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-100"
      />
    </label>
  );
}

// "General": who is signed in, and sign-out.
export default function GeneralPanel({ user, onSignOut }: GeneralPanelProps) {
  const letters = initials(user.name ?? "") || "?";
  return (
    <div className="space-y-8">
      <div className="flex items-center gap-5">
        <span
          aria-hidden="true"
          className="flex h-20 w-20 shrink-0 items-center justify-center rounded-full bg-gradient-to-br from-brand to-brand-deep text-2xl text-white"
          data-testid="profile-avatar"
        >
          {letters}
        </span>
        <div className="min-w-0">
          <h2 className="truncate text-2xl text-gray-900 dark:text-gray-100" data-testid="profile-name">
            {user.name}
          </h2>
          <p className="truncate text-sm text-gray-500 dark:text-gray-400">{user.username}</p>
        </div>
      </div>

      <section className="space-y-4">
        <h3 className="text-lg text-gray-900 dark:text-gray-100">Account Information</h3>
        <ReadOnlyField label="Display Name" value={user.name || "Not provided"} />
        <ReadOnlyField label="Email Address" value={user.username || "Not provided"} />
      </section>

      <section className="space-y-4">
        <h3 className="text-lg text-gray-900 dark:text-gray-100">Account Actions</h3>
        <div className="rounded-lg border border-red-200 bg-red-50 p-4 dark:border-red-900 dark:bg-red-950/40">
          <h4 className="text-red-800 dark:text-red-300">Sign Out</h4>
          <p className="mb-3 text-sm text-red-700 dark:text-red-400">Sign out of your account and return to the login screen</p>
          <button
            type="button"
            onClick={onSignOut}
            className="rounded-lg bg-red-600 px-4 py-2 text-sm text-white hover:bg-red-700 focus:outline-none focus:ring-2 focus:ring-red-400"
          >
            Sign Out
          </button>
        </div>
      </section>
    </div>
  );
}
