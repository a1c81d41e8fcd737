import LogoMark from "@/components/logo-mark";

// The workspace. Its first render is the signed-out sign-in card; the
// sign-in providers and the workspace steps take it over once they land.
export default function HomePage() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center bg-gradient-to-br from-orange-50 to-white px-6 dark:from-gray-950 dark:to-gray-900">
      <div className="w-full max-w-md rounded-2xl border border-gray-200 bg-white p-8 text-center shadow-xl dark:border-gray-800 dark:bg-gray-900">
        <LogoMark size={64} className="mx-auto mb-6" />
        <h1 className="font-goldman mb-2 text-3xl text-gray-900 dark:text-white">The Quorvend Desktop</h1>
        <p className="mb-8 text-gray-600 dark:text-gray-400">
          Compare a design with the web page built from it.
        </p>
        <nav className="flex justify-center gap-6 text-sm">
          <a className="text-brand hover:underline" href="/profile">
            Profile
          </a>
          <a className="text-brand hover:underline" href="/help">
            Help
          </a>
        </nav>
      </div>
    </main>
  );
}
