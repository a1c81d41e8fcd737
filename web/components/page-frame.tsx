import type { ReactNode } from "react";
import LogoMark from "./logo-mark";

type PageFrameProps = { heading: string; children?: ReactNode };

// A plain page with the product header, for routes that show little yet.
export default function PageFrame({ heading, children }: PageFrameProps) {
  return (
    <main className="min-h-screen bg-white text-gray-900 dark:bg-gray-950 dark:text-gray-100">
      <header className="flex items-center gap-3 border-b border-gray-200 px-6 py-4 dark:border-gray-800">
        <LogoMark size={36} />
        <span className="font-goldman text-xl">The Quorvend Desktop</span>
      </header>
      <section className="mx-auto max-w-3xl px-6 py-10">
        <h1 className="mb-4 text-2xl">{heading}</h1>
        {children}
      </section>
    </main>
  );
}
