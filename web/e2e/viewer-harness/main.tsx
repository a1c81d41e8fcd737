// Test-only page: mounts the analysis viewer with one of the harness cases
// (?case=NAME), under a heading that stays whatever the viewer does;
// ?image=URL shows that error map instead of the case's own.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import AnalysisResultsViewer from "@/components/analysis-viewer/analysis-results-viewer";
import { CASES } from "./cases";
import "./harness.css";

function Harness() {
  const query = new URLSearchParams(window.location.search);
  const name = query.get("case") ?? "small";
  const image = query.get("image");
  const [clicks, setClicks] = useState(0);
  const props = CASES[name] && image ? { ...CASES[name], imageUrl: image } : CASES[name];
  return (
    <main className="mx-auto max-w-7xl p-6">
      <h1 className="mb-4 text-lg">
        Viewer harness: {name}{" "}
        <button type="button" data-testid="harness-clicks" onClick={() => setClicks(clicks + 1)}>
          {clicks}
        </button>
      </h1>
      {props ? <AnalysisResultsViewer {...props} /> : <p>No case named {name}</p>}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
