"use client";

import { useCallback, useMemo, useState } from "react";

// Writes the Capture step's output text: the whole text replaced, or a line
// added to the text of that moment.
export interface CaptureOutputWriter {
  replace(text: string): void;
  appendLine(line: string): void;
  appendAfterBlank(line: string): void;
}

// The one output text of the step. A capture and an upload may write at
// once, so lines are added to the text as it stands when they come, not as
// it stood when their sequence began.
export function useCaptureOutput() {
  const [output, setOutput] = useState("");
  const appendLine = useCallback((line: string) => setOutput((text) => `${text}\n${line}`), []);
  const appendAfterBlank = useCallback((line: string) => setOutput((text) => `${text}\n\n${line}`), []);
  const writer = useMemo<CaptureOutputWriter>(
    () => ({ replace: setOutput, appendLine, appendAfterBlank }),
    [appendLine, appendAfterBlank],
  );
  return { output, writer };
}
