"use client";

// A reference page for developers about the desktop sign-in flow. It shows
// a spinner (also its pre-rendered content) until its first render in the
// window, then the card. No page links here.
import { useEffect, useState } from "react";

const DOCUMENTATION = [
  ["README_OAUTH.md", " - Complete overview"],
  ["OAUTH_IMPLEMENTATION.md", " - Technical details"],
  ["AZURE_AD_SETUP.md", " - Azure configuration"],
  ["QUICK_START.md", " - 5-minute guide"],
] as const;

export default function AuthExampleSimplePage() {
  const [rendered, setRendered] = useState(false);
  useEffect(() => setRendered(true), []);

  if (!rendered) {
    return (
      <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-gray-50">
        <div className="h-12 w-12 animate-spin rounded-full border-4 border-blue-600 border-t-transparent" role="status" />
        <p className="text-gray-700">Loading...</p>
      </main>
    );
  }

  return (
    <main className="flex min-h-screen items-center justify-center bg-gray-50 px-6 py-10 text-gray-900">
      <div className="w-full max-w-[42rem] rounded-lg bg-white p-8 shadow" data-testid="oauth-example-card">
        <h1 className="text-2xl">Quorvend Desktop OAuth Example</h1>
        <p className="mt-2 text-gray-600">
          This page demonstrates the OAuth PKCE flow in a Quorvend Desktop application.
        </p>

        <div className="mt-6 rounded-lg bg-blue-50 p-4">
          <h2 className="mb-2">🔐 How to use:</h2>
          <ol className="list-decimal space-y-1 pl-6">
            <li>
              Wrap your application in <code>QuorvendDesktopAuthProvider</code> in the root layout
            </li>
            <li>
              Use the <code>useQuorvendDesktopAuth()</code> hook to access the sign-in state
            </li>
            <li>Click &quot;Sign in with Microsoft&quot; to start OAuth flow</li>
            <li>Browser opens for Azure AD authentication</li>
            <li>After login, deep link returns to app with tokens</li>
            <li>Tokens stored securely in OS keychain</li>
          </ol>
        </div>

        <div className="mt-6 rounded-lg bg-yellow-50 p-4">
          <p>
            <strong>Note:</strong> This example page ships in the packed front-end as a reference only; the working
            sign-in lives in the packaged desktop application&apos;s workspace.
          </p>
        </div>

        <h2 className="mt-6 mb-2">Documentation:</h2>
        <ul className="space-y-1">
          {DOCUMENTATION.map(([file, description]) => (
            <li key={file}>
              • <code>{file}</code>
              {description}
            </li>
          ))}
        </ul>
      </div>
    </main>
  );
}
