import type { HelpArticle } from "./help-catalogue";

type HelpArticleCardProps = { article: HelpArticle };

// One article: its title, its text and, when it has steps, their numbered list.
export default function HelpArticleCard({ article }: HelpArticleCardProps) {
  return (
    <article className="rounded-xl border border-gray-200 bg-white p-6 shadow-sm dark:border-gray-700 dark:bg-gray-900">
      <h2 className="mb-2 text-xl text-gray-900 dark:text-gray-100">{article.title}</h2>
      <p className="text-gray-600 dark:text-gray-400">{article.content}</p>
      {article.steps && (
        <ol className="mt-4 space-y-2">
          {article.steps.map((step, index) => (
            <li key={step} className="flex items-start gap-3 text-gray-700 dark:text-gray-300">
              <span
                data-step-number
                className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-blue-100 text-sm text-[#155dfc] dark:bg-blue-950 dark:text-blue-300"
              >
                {index + 1}
              </span>
              <span>{step}</span>
            </li>
          ))}
        </ol>
      )}
    </article>
  );
}
