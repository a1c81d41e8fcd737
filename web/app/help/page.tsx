"use client";

import { useState } from "react";
import HelpArticleCard from "./help-article-card";
import { FIRST_TAB, HELP_ARTICLES, HELP_TABS, type HelpTabId } from "./help-catalogue";

// The help page: fixed articles in four tabs. The search field keeps its text
// and nothing reads it; the two support buttons carry no action.
export default function HelpPage() {
  const [searchText, setSearchText] = useState("");
  const [activeTab, setActiveTab] = useState<HelpTabId>(FIRST_TAB);

  return (
    <main className="min-h-screen bg-white text-gray-900 dark:bg-gray-950 dark:text-gray-100">
      <header className="border-b border-gray-200 bg-white dark:border-gray-800 dark:bg-gray-900">
        <div className="mx-auto max-w-4xl px-6 py-5">
          <div className="flex items-center gap-4">
            <button
              type="button"
              aria-label="Back"
              onClick={() => window.history.back()}
              className="rounded-lg p-2 text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
            >
              <svg className="h-5 w-5" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
                <path strokeLinecap="round" strokeLinejoin="round" d="M15 19l-7-7 7-7" />
              </svg>
            </button>
            <div>
              <h1 className="text-2xl">Help &amp; Support</h1>
              <p className="text-sm text-gray-600 dark:text-gray-400">Find answers and learn how to use the application</p>
            </div>
          </div>
          <div className="relative mt-4">
            <svg
              className="pointer-events-none absolute left-3 top-1/2 h-5 w-5 -translate-y-1/2 text-gray-400"
              viewBox="0 0 24 24"
              fill="none"
              stroke="currentColor"
              strokeWidth={2}
              aria-hidden="true"
            >
              <circle cx="11" cy="11" r="7" />
              <path strokeLinecap="round" d="M20 20l-3.5-3.5" />
            </svg>
            <input
              type="text"
              value={searchText}
              onChange={(event) => setSearchText(event.target.value)}
              placeholder="Search help articles..."
              className="w-full rounded-lg border border-gray-300 bg-white py-2.5 pl-10 pr-4 text-gray-900 placeholder-gray-400 focus:border-[#155dfc] focus:outline-none dark:border-gray-700 dark:bg-gray-800 dark:text-gray-100"
            />
          </div>
        </div>
      </header>

      <div className="bg-gray-50 dark:bg-gray-950">
        <div className="mx-auto max-w-4xl px-6 py-6">
          <nav className="flex gap-2 overflow-x-auto pb-2" role="tablist">
            {HELP_TABS.map((tab) => {
              const active = tab.id === activeTab;
              return (
                <button
                  key={tab.id}
                  type="button"
                  role="tab"
                  aria-selected={active}
                  onClick={() => setActiveTab(tab.id)}
                  className={`flex shrink-0 items-center gap-2 whitespace-nowrap rounded-lg px-4 py-2 ${
                    active
                      ? "bg-[#155dfc] text-white shadow-md"
                      : "bg-white text-gray-600 hover:bg-gray-100 dark:bg-gray-800 dark:text-gray-300 dark:hover:bg-gray-700"
                  }`}
                >
                  <span aria-hidden="true">{tab.icon}</span>
                  {tab.label}
                </button>
              );
            })}
          </nav>

          <div className="mt-6 space-y-4" role="tabpanel">
            {HELP_ARTICLES[activeTab].map((article) => (
              <HelpArticleCard key={article.title} article={article} />
            ))}
          </div>

          <section className="mt-8 rounded-xl bg-gradient-to-r from-blue-50 to-indigo-50 p-8 text-center dark:from-blue-950 dark:to-indigo-950">
            <div className="mx-auto mb-4 flex h-14 w-14 items-center justify-center rounded-full bg-[#155dfc] text-white">
              <svg className="h-7 w-7" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
                <circle cx="12" cy="12" r="9" />
                <circle cx="12" cy="12" r="4" />
                <path d="M5.6 5.6l3.6 3.6M14.8 14.8l3.6 3.6M18.4 5.6l-3.6 3.6M9.2 14.8l-3.6 3.6" />
              </svg>
            </div>
            <h2 className="mb-2 text-xl text-gray-900 dark:text-gray-100">Still need help?</h2>
            <p className="mx-auto mb-6 max-w-xl text-gray-600 dark:text-gray-300">
              Can&apos;t find what you&apos;re looking for? Contact your system administrator or technical support team for
              assistance.
            </p>
            <div className="flex justify-center gap-3">
              <button type="button" className="rounded-lg bg-[#155dfc] px-5 py-2.5 text-white hover:bg-blue-700">
                Contact Support
              </button>
              <button
                type="button"
                className="rounded-lg border border-gray-300 bg-white px-5 py-2.5 text-gray-700 hover:bg-gray-50 dark:border-gray-600 dark:bg-gray-800 dark:text-gray-200 dark:hover:bg-gray-700"
              >
                View Documentation
              </button>
            </div>
          </section>
        </div>
      </div>
    </main>
  );
}
