"use client";

import PageFrame from "@/components/page-frame";
import { useAuth } from "@/components/authentication-provider";

// What "/" shows to a signed-in user until the workspace takes its place.
export default function SignedInView() {
  const { user, userEmail, logout } = useAuth();
  return (
    <PageFrame heading="Signed in">
      <p className="text-gray-900 dark:text-gray-100">
        {user?.name ?? ""}
      </p>
      <p className="mb-6 text-gray-600 dark:text-gray-400">
        {userEmail ?? ""}
      </p>
      <button
        type="button"
        onClick={() => void logout()}
        className="rounded-lg bg-gradient-to-r from-brand to-brand-deep px-4 py-2 text-white hover:from-brand-deep hover:to-brand-deeper"
      >
        Sign Out
      </button>
      <nav className="mt-8 flex gap-6 text-sm">
        <a className="text-brand hover:underline" href="/profile">
          Profile
        </a>
        <a className="text-brand hover:underline" href="/help">
          Help
        </a>
      </nav>
    </PageFrame>
  );
}
