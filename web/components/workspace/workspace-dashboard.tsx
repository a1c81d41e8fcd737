"use client";

import { useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { useAppContext } from "@/components/app-provider";
import { useAuth } from "@/components/authentication-provider";
import FigmaExtractorPanel from "@/components/figma-extractor/figma-extractor-panel";
import LayoutComparisonPanel from "@/components/layout-comparison/layout-comparison-panel";
import LogoMark from "@/components/logo-mark";
import SignInCard from "@/components/sign-in-card";
import UserMenu from "@/components/user-menu";
import WebCapturePanel from "@/components/web-capture/web-capture-panel";
import type { RecentComparison } from "@/lib/recent-projects";
import type { StepView, WorkspaceView } from "@/lib/workspace-steps";
import { failureText } from "@/services/backend-api";
import { createNativeAzureBlobService, type NativeAzureBlobService } from "@/services/native-azure-blob-service";
import ProjectDetails from "./project-details";
import ProjectsView from "./projects-view";
import StepBar from "./step-bar";
import type { StepPanelProps } from "./step-panel";
import { useRecentProjects } from "./use-recent-projects";

type StepEntry = {
  Panel: ComponentType<StepPanelProps>;
  back: WorkspaceView;
  next: WorkspaceView | null;
  // The view's top-level heading for assistive technology, for panels
  // whose own headings start one level down; the screen shows none.
  hiddenTitle: string | null;
};

// Each step view's panel, and where its own Back and Next lead.
const STEPS: Record<StepView, StepEntry> = {
  figma: { Panel: FigmaExtractorPanel, back: "home", next: "web-capture", hiddenTitle: null },
  "web-capture": { Panel: WebCapturePanel, back: "figma", next: "layout-comparison", hiddenTitle: "Capture" },
  "layout-comparison": { Panel: LayoutComparisonPanel, back: "web-capture", next: null, hiddenTitle: "Compare" },
};

type BlobServiceState = { service: NativeAzureBlobService | null; unavailable: string | null };

// The dashboard's blob service for the signed-in e-mail, or why there is none.
function blobServiceFor(email: string | null): BlobServiceState {
  if (!email) return { service: null, unavailable: null };
  try {
    return { service: createNativeAzureBlobService(email), unavailable: null };
  } catch (reason) {
    return { service: null, unavailable: failureText(reason) };
  }
}

function Header() {
  return (
    <header className="fixed inset-x-0 top-0 z-40 border-b border-gray-200 bg-white/90 backdrop-blur dark:border-gray-800 dark:bg-gray-950/90">
      <div className="mx-auto flex h-16 max-w-7xl items-center justify-between px-6">
        <div className="flex items-center gap-3">
          <LogoMark size={40} />
          <span className="font-goldman text-xl font-bold text-gray-900 dark:text-white">The Quorvend Desktop</span>
        </div>
        <UserMenu />
      </div>
    </header>
  );
}

// The signed-in workspace on "/": the projects on "home", and the three
// steps with their step bar; the sign-in card while nobody is signed in.
export default function WorkspaceDashboard() {
  const { isAuthenticated, userEmail } = useAuth();
  const { selectedFigmaImagePath, selectedWebCaptureImagePath, clearSelection } = useAppContext();
  const [view, setView] = useState<WorkspaceView>("home");
  const [details, setDetails] = useState<RecentComparison | null>(null);

  const signedInEmail = isAuthenticated ? userEmail : null;
  const { service, unavailable } = useMemo(() => blobServiceFor(signedInEmail), [signedInEmail]);

  // The selection belongs to the user who made it: another user, or nobody,
  // starts again from an empty selection at "home".
  const selectionOwner = useRef(signedInEmail);
  useEffect(() => {
    if (selectionOwner.current === signedInEmail) return;
    selectionOwner.current = signedInEmail;
    clearSelection();
    setView("home");
    setDetails(null);
  }, [signedInEmail, clearSelection]);

  const recent = useRecentProjects(service, view === "home" && signedInEmail !== null, unavailable);

  // A new view opens at its top (its step bar clear of the header), not at
  // the scroll position the last one was left at.
  const shownView = useRef(view);
  useEffect(() => {
    if (shownView.current === view) return;
    shownView.current = view;
    window.scrollTo({ top: 0, behavior: "instant" });
  }, [view]);

  if (!isAuthenticated) return <SignInCard />;

  const step = view === "home" ? null : STEPS[view];
  return (
    <div className="min-h-screen bg-gray-50 dark:bg-gray-950">
      <Header />
      <main className="mx-auto max-w-7xl px-6 pb-12 pt-24">
        {step === null ? (
          <ProjectsView recent={recent} onNewComparison={() => setView("figma")} onDetails={setDetails} />
        ) : (
          <>
            {step.hiddenTitle && <h1 className="sr-only">{step.hiddenTitle}</h1>}
            <StepBar
              view={view as StepView}
              figmaSelected={Boolean(selectedFigmaImagePath)}
              captureSelected={Boolean(selectedWebCaptureImagePath)}
              onNavigate={setView}
            />
            <step.Panel
              key={view}
              userEmail={userEmail ?? undefined}
              onNavigateBack={() => setView(step.back)}
              onNavigateNext={step.next ? () => setView(step.next!) : undefined}
            />
          </>
        )}
      </main>
      {details && <ProjectDetails project={details} onClose={() => setDetails(null)} />}
    </div>
  );
}
