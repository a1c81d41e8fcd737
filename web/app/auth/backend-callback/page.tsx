"use client";

import { useEffect, useState } from "react";
import { useRouter } from "next/navigation";
import EnhancedAuthenticationProvider, { useEnhancedAuth } from "@/components/enhanced-authentication-provider";

// Finishing the backend's sign-in runs once per document, also when the
// page's effects run twice (the development server's checks).
let completion: Promise<void> | null = null;

function finishOnce(handle: (code: string, state: string) => Promise<void>): Promise<void> {
  completion ??= (async () => {
    const query = new URLSearchParams(window.location.search);
    const error = query.get("error");
    if (error !== null) {
      throw new Error(`Authentication error: ${error} - ${query.get("error_description") ?? "Unknown error"}`);
    }
    const code = query.get("code");
    if (code === null) throw new Error("No authorization code received");
    const state = query.get("state");
    if (state === null) throw new Error("No state parameter received");
    await handle(code, state);
  })().catch((reason: unknown) => {
    console.error("Backend auth callback error:", reason instanceof Error ? reason.message : reason);
    throw reason;
  });
  return completion;
}

// A 64 px disc with an icon: light red with a cross, or light green with a
// check mark.
function ResultDisc({ failed }: { failed: boolean }) {
  const tone = failed ? "bg-red-100 text-red-600 dark:bg-red-900/40" : "bg-green-100 text-green-600 dark:bg-green-900/40";
  return (
    <div className={`mx-auto mb-4 flex h-16 w-16 items-center justify-center rounded-full ${tone}`}>
      <svg className="h-8 w-8" fill="none" viewBox="0 0 24 24" stroke="currentColor" aria-hidden="true">
        <path strokeLinecap="round" strokeLinejoin="round" strokeWidth={2} d={failed ? "M6 18L18 6M6 6l12 12" : "M5 13l4 4L19 7"} />
      </svg>
    </div>
  );
}

function Spinner() {
  return <div className="mx-auto mb-4 h-16 w-16 animate-spin rounded-full border-b-4 border-blue-600" />;
}

function BackendCallback() {
  const router = useRouter();
  const { handleBackendAuthCallback } = useEnhancedAuth();
  const [started, setStarted] = useState(false);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setStarted(true);
    let left = false;
    finishOnce(handleBackendAuthCallback).then(
      () => {
        if (left) return;
        setLoading(false);
        setTimeout(() => router.push("/"), 1000);
      },
      (reason: unknown) => {
        if (left) return;
        setError(reason instanceof Error && reason.message ? reason.message : "Authentication failed");
        setLoading(false);
      },
    );
    return () => {
      left = true;
    };
  }, [handleBackendAuthCallback, router]);

  let content;
  if (!started) {
    content = (
      <>
        <Spinner />
        <h1 className="text-xl text-gray-900 dark:text-white">Loading...</h1>
      </>
    );
  } else if (loading) {
    content = (
      <>
        <Spinner />
        <h1 className="mb-2 text-xl text-gray-900 dark:text-white">Completing Authentication</h1>
        <p className="text-gray-600 dark:text-gray-400">Please wait while we verify your credentials...</p>
      </>
    );
  } else if (error !== null) {
    content = (
      <>
        <ResultDisc failed />
        <h1 className="mb-2 text-xl text-gray-900 dark:text-white">Authentication Failed</h1>
        <p className="mb-6 text-red-600 dark:text-red-400">{error}</p>
        <button
          type="button"
          onClick={() => router.push("/")}
          className="rounded-lg bg-blue-600 px-4 py-2 text-white hover:bg-blue-700"
        >
          Return to Dashboard
        </button>
      </>
    );
  } else {
    content = (
      <>
        <ResultDisc failed={false} />
        <h1 className="mb-2 text-xl text-gray-900 dark:text-white">Authentication Successful</h1>
        <p className="text-gray-600 dark:text-gray-400">Redirecting to dashboard...</p>
      </>
    );
  }
  return (
    <main className="flex min-h-screen items-center justify-center bg-gray-100 px-4 dark:bg-gray-950">
      <div className="w-full max-w-md rounded-lg bg-white p-8 text-center shadow-lg dark:bg-gray-800">{content}</div>
    </main>
  );
}

export default function AuthBackendCallbackPage() {
  return (
    <EnhancedAuthenticationProvider>
      <BackendCallback />
    </EnhancedAuthenticationProvider>
  );
}
