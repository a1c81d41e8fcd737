// The user's SAS information from the backend (the user's folder and, per
// container, its addresses and shared-access-signature tokens), fetched
// through the host's relay and kept per e-mail address until five minutes
// before it expires. Concurrent fetches for one address share one request:
// the relay admits one backend call per 50 ms, so a second fetch at the same
// moment would otherwise fail with its rate-limit text.
//
// Tokens are credentials: nothing here logs them.
import { API_GATEWAY_DOMAIN, BACKEND_CONFIG } from "@/lib/appConfig";
import { backendApiRequest } from "./host-commands";
import { readEnvelope, sasRequest } from "./backend-api";
import { oauthBearerTokenService } from "./oauth-bearer-token-service";

// One container's entry of the answer.
export interface ContainerSasInfo {
  // The user's folder in the container, without a trailing "/" or a query.
  folder_url: string;
  // A complete listing address with its own query.
  list_url?: string;
  container_sas_token?: string;
  blob_sas_token?: string;
  sas_token?: string;
}

export interface SasTokenResponse {
  user_folder: string;
  containers: Record<string, ContainerSasInfo>;
  // ISO 8601 text or milliseconds since the epoch.
  expires_at?: string | number;
  [other: string]: unknown;
}

export interface BearerTokenSource {
  getBearerToken(): Promise<string>;
}

const EMAIL_FORMAT = /^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$/;
const MAX_EMAIL_LENGTH = 254;
// A cached answer is served while more than this is left before it expires.
export const SAS_CACHE_MARGIN_MS = 300000;
// The lifetime of an answer without `expires_at`.
export const SAS_DEFAULT_LIFETIME_MS = 3600000;

// The moment an answer received at `receivedAt` stops working: its
// `expires_at`, an hour after the answer without one, NaN when it cannot be
// read as a date.
export function sasExpiryOf(answer: SasTokenResponse, receivedAt: number): number {
  const expiresAt = answer.expires_at;
  if (expiresAt === undefined || expiresAt === null) return receivedAt + SAS_DEFAULT_LIFETIME_MS;
  if (typeof expiresAt === "number") return expiresAt;
  if (typeof expiresAt === "string") return Date.parse(expiresAt);
  return Number.NaN;
}

// The token of capture and manual uploads into "web-extracts": the
// container's token, else the blob-level one, else the plain one.
export function uploadTokenOf(entry: ContainerSasInfo | undefined): string {
  return entry?.container_sas_token || entry?.blob_sas_token || entry?.sas_token || "";
}

// The base URL must be HTTPS under the gateway's domain (or loopback).
function isAllowedBackendUrl(baseUrl: string): boolean {
  let url: URL;
  try {
    url = new URL(baseUrl);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  const loopback = host === "localhost" || host === "127.0.0.1";
  if (!loopback && url.protocol !== "https:") return false;
  const domain = API_GATEWAY_DOMAIN.toLowerCase();
  return loopback || (domain !== "" && (host === domain || host.endsWith(`.${domain}`)));
}

interface CacheEntry {
  answer: SasTokenResponse;
  expiresAt: number;
}

export class SasTokenService {
  private readonly cache = new Map<string, CacheEntry>();
  private readonly inFlight = new Map<string, Promise<SasTokenResponse>>();
  // Counts clearCache calls: an answer that arrives after a clear is handed
  // to its callers but not cached.
  private generation = 0;

  constructor(
    private readonly bearer: BearerTokenSource = oauthBearerTokenService,
    private readonly now: () => number = () => Date.now(),
  ) {}

  // The SAS information of `email`, exactly as given (letter case and all).
  async getSasToken(email: string): Promise<SasTokenResponse> {
    if (typeof email !== "string" || email.trim() === "") throw new Error("Email is required to fetch SAS token");
    if (email.length > MAX_EMAIL_LENGTH || !EMAIL_FORMAT.test(email)) throw new Error("Invalid email format");
    const cached = this.cache.get(email);
    if (cached && cached.expiresAt - SAS_CACHE_MARGIN_MS > this.now()) return cached.answer;
    const running = this.inFlight.get(email);
    if (running) return running;
    const fetching = this.fetchSasToken(email).finally(() => {
      if (this.inFlight.get(email) === fetching) this.inFlight.delete(email);
    });
    this.inFlight.set(email, fetching);
    return fetching;
  }

  // Forgets one address's answer, or every answer.
  clearCache(email?: string): void {
    this.generation++;
    if (email === undefined) {
      this.cache.clear();
      this.inFlight.clear();
    } else {
      this.cache.delete(email);
      this.inFlight.delete(email);
    }
  }

  private async fetchSasToken(email: string): Promise<SasTokenResponse> {
    const generation = this.generation;
    const token = await this.bearer.getBearerToken();
    const baseUrl = BACKEND_CONFIG.BASE_URL;
    if (!baseUrl) throw new Error("Backend API URL not configured");
    if (!isAllowedBackendUrl(baseUrl)) throw new Error("Backend API URL is not from an allowed domain");
    // A refusal of the relay passes through as it is (for a failed HTTP
    // status: the envelope's JSON text).
    const text = await backendApiRequest(sasRequest(baseUrl, token, email));
    let envelope;
    try {
      envelope = readEnvelope(text);
    } catch {
      throw new Error("Invalid SAS token response: not JSON");
    }
    if (envelope.status !== 200) throw new Error(`Failed to fetch SAS token: HTTP ${envelope.status}`);
    const answer = envelope.body as SasTokenResponse | null;
    const containers = answer?.containers;
    if (
      !answer ||
      typeof answer !== "object" ||
      typeof answer.user_folder !== "string" ||
      answer.user_folder === "" ||
      !containers ||
      typeof containers !== "object" ||
      Array.isArray(containers)
    ) {
      throw new Error("Invalid SAS token response: missing required fields");
    }
    if (generation === this.generation) this.cache.set(email, { answer, expiresAt: sasExpiryOf(answer, this.now()) });
    return answer;
  }
}

export const sasTokenService = new SasTokenService();
