"use client";

import type { RecentComparison } from "@/lib/recent-projects";
import { DocumentIcon, ErrorCircleIcon, PlusIcon, Spinner } from "./icons";
import ProjectRow from "./project-row";
import type { RecentProjects } from "./use-recent-projects";

type ProjectsViewProps = {
  recent: RecentProjects;
  onNewComparison: () => void;
  onDetails: (project: RecentComparison) => void;
};

function PanelBody({ recent, onDetails }: Omit<ProjectsViewProps, "onNewComparison">) {
  if (recent.loading) {
    return (
      <div className="flex items-center justify-center gap-3 py-16 text-gray-500 dark:text-gray-400">
        <Spinner className="h-6 w-6 text-brand" />
        Loading recent comparisons...
      </div>
    );
  }
  if (recent.error !== null) {
    return (
      <div role="alert" className="flex items-start gap-3 px-6 py-10 text-red-600 dark:text-red-400">
        <ErrorCircleIcon className="h-5 w-5 shrink-0" />
        <p className="break-words text-sm">{recent.error}</p>
      </div>
    );
  }
  if (recent.projects.length === 0) {
    return (
      <div className="flex flex-col items-center py-16 text-center">
        <DocumentIcon className="mb-3 h-12 w-12 text-gray-300 dark:text-gray-600" />
        <p className="text-gray-700 dark:text-gray-200">No projects yet</p>
        <p className="mt-1 text-sm text-gray-500 dark:text-gray-400">Click &quot;New Comparison&quot; to create your first project</p>
      </div>
    );
  }
  return (
    <ul className="divide-y divide-gray-100 dark:divide-gray-800" aria-label="Recent comparisons">
      {recent.projects.map((project, index) => (
        <ProjectRow key={`${index}:${project.name}`} project={project} onDetails={() => onDetails(project)} />
      ))}
    </ul>
  );
}

// The home view: "Projects", "New Comparison" and the recent comparisons.
export default function ProjectsView({ recent, onNewComparison, onDetails }: ProjectsViewProps) {
  return (
    <section>
      <div className="mb-6 flex items-center justify-between">
        <h1 className="text-2xl text-gray-900 dark:text-gray-100">Projects</h1>
        <button
          type="button"
          onClick={onNewComparison}
          className="flex items-center gap-2 rounded-lg bg-brand-deeper px-4 py-2 text-white hover:bg-brand-deepest"
        >
          <PlusIcon className="h-4 w-4" />
          New Comparison
        </button>
      </div>
      <div className="rounded-xl border border-gray-200 bg-white shadow-sm dark:border-gray-800 dark:bg-gray-900">
        <PanelBody recent={recent} onDetails={onDetails} />
      </div>
    </section>
  );
}
