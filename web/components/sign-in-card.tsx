"use client";

import LogoMark from "@/components/logo-mark";
import { useAuth } from "@/components/authentication-provider";

// What "/" shows while nobody is signed in.
export default function SignInCard() {
  const { login, waitingForBrowser, cancelSignIn } = useAuth();
  return (
    <main className="flex min-h-screen items-center justify-center bg-gradient-to-br from-gray-50 to-gray-200 px-6 dark:from-gray-950 dark:to-gray-900">
      <div className="w-full max-w-md rounded-2xl bg-white p-8 text-center shadow-xl dark:bg-gray-900">
        <LogoMark size={80} className="mx-auto mb-6" />
        <h1 className="font-goldman mb-2 text-3xl text-gray-900 dark:text-white">The Quorvend Desktop</h1>
        <p className="mb-8 text-gray-600 dark:text-gray-400">Please sign in with your Azure AD account to continue</p>
        <button
          type="button"
          onClick={() => void login()}
          className="w-full rounded-lg bg-gradient-to-r from-brand to-brand-deep px-4 py-3 text-white transition-colors hover:from-brand-deep hover:to-brand-deeper"
        >
          Sign In with Azure AD
        </button>
        {waitingForBrowser && (
          <>
            <p role="status" className="mt-4 text-sm text-gray-600 dark:text-gray-400">
              Finish signing in in your browser, then come back here.
            </p>
            <button
              type="button"
              onClick={() => void cancelSignIn()}
              className="mt-3 text-sm text-brand underline hover:text-brand-deep"
            >
              Cancel sign-in
            </button>
          </>
        )}
      </div>
    </main>
  );
}
