"use client";

import { useEffect, useRef, useState } from "react";
import { planProjects, projectOf, type RecentComparison } from "@/lib/recent-projects";
import { failureText, readableFailure } from "@/services/backend-api";
import { NativeAzureBlobLogger, type NativeAzureBlobService } from "@/services/native-azure-blob-service";

export const COMPARISONS_CONTAINER = "comparisons-done";
export const LOAD_FAILED_PREFIX = "Could not load recent comparisons: ";

// The panel's text for a failed load: the cause as a sentence, not the
// relay's whole answer.
export function loadFailedText(reason: unknown): string {
  return LOAD_FAILED_PREFIX + readableFailure(reason);
}

export interface RecentProjects {
  projects: RecentComparison[];
  loading: boolean;
  // Why the last load failed, as shown in the panel; null after a good one.
  error: string | null;
}

// The report of a project, parsed; null when it cannot be read or parsed.
async function readReport(service: NativeAzureBlobService, name: string): Promise<unknown> {
  try {
    return JSON.parse(await service.downloadBlobText(COMPARISONS_CONTAINER, name));
  } catch (reason) {
    NativeAzureBlobLogger.warn(`Report ${name} could not be read`, failureText(reason));
    return null;
  }
}

async function loadProjects(service: NativeAzureBlobService): Promise<RecentComparison[]> {
  const entries = await service.listBlobsDetailed(COMPARISONS_CONTAINER);
  const plans = planProjects(entries, service.userEmail);
  return Promise.all(
    plans.map(async ({ png, reportName }) => projectOf(png, reportName === null ? null : await readReport(service, reportName))),
  );
}

// The user's recent comparisons, loaded each time `active` becomes true
// (the home view is entered) and whenever the service changes while it is.
// A load that started later wins over one that ends later. `unavailable`
// is why there is no service, shown like a failed load.
export function useRecentProjects(
  service: NativeAzureBlobService | null,
  active: boolean,
  unavailable: string | null,
): RecentProjects {
  const [state, setState] = useState<RecentProjects>({ projects: [], loading: false, error: null });
  const latest = useRef(0);

  useEffect(() => {
    if (!active) return;
    const load = ++latest.current;
    if (!service) {
      if (unavailable !== null) setState({ projects: [], loading: false, error: loadFailedText(unavailable) });
      return;
    }
    setState((old) => ({ ...old, loading: true }));
    loadProjects(service).then(
      (projects) => {
        if (load === latest.current) setState({ projects, loading: false, error: null });
      },
      (reason) => {
        NativeAzureBlobLogger.error("Recent comparisons could not be listed", failureText(reason));
        if (load === latest.current) setState({ projects: [], loading: false, error: loadFailedText(reason) });
      },
    );
  }, [service, active, unavailable]);

  return state;
}
