"use client";

import { useRef, useState } from "react";
import { answerOutcome, failureOutcome, type ExtractionRecord } from "@/lib/figma-extraction";
import { extractFigmaRequest, failureText } from "@/services/backend-api";
import { backendApiRequest } from "@/services/host-commands";
import { oauthBearerTokenService } from "@/services/oauth-bearer-token-service";

// What the extraction needs to know of the bearer token.
export interface ExtractionToken {
  haveToken: boolean;
  tokenLost(): void;
}

// The Figma link and the backend's extraction of its frames, one at a time,
// with the record of the last one.
export function useFigmaExtraction(userEmail: string | undefined, token: ExtractionToken) {
  const [link, setLink] = useState("");
  const [extracting, setExtracting] = useState(false);
  const [record, setRecord] = useState<ExtractionRecord | null>(null);
  const extractingNow = useRef(false);

  const extractFigmaFile = async () => {
    if (extractingNow.current) return;
    const figmaUrl = link.trim();
    const refuse = (message: string) => window.alert(message);
    if (figmaUrl === "") return refuse("Please enter a Figma URL");
    if (!token.haveToken) return refuse("Bearer token not available. Please wait for token acquisition or check credentials.");
    if (!userEmail) return refuse("User email not available. Please ensure you are logged in.");

    extractingNow.current = true;
    setExtracting(true);
    const started = Date.now();
    const base: ExtractionRecord = { id: `extract-${started}`, timestamp: new Date(started), figmaUrl, userEmail };
    setRecord(base);
    const finish = (outcome: Partial<ExtractionRecord>) => setRecord({ ...base, ...outcome, duration: Date.now() - started });
    try {
      // The bearer service answers from its cache while the token is valid
      // and renews it when not, so a long-open panel sends a current token.
      let bearer: string;
      try {
        bearer = await oauthBearerTokenService.getBearerToken();
      } catch (reason) {
        token.tokenLost();
        finish({ error: failureText(reason) });
        return;
      }
      try {
        finish(answerOutcome(await backendApiRequest(extractFigmaRequest(bearer, figmaUrl, userEmail))));
      } catch (reason) {
        finish({ error: failureOutcome(reason) });
      }
    } finally {
      extractingNow.current = false;
      setExtracting(false);
    }
  };

  return { link, setLink, extracting, record, extract: () => void extractFigmaFile() };
}
