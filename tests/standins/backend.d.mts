import type { TokenTable } from './token-table.mjs';
import type { IdentityStandIn } from './identity.mjs';

export declare const FIGMA_FRAMES: ReadonlyArray<{ name: string; width: number; height: number }>;

/** A canned answer in place of the real one. */
export interface CannedAnswer {
  status?: number;
  json?: unknown;
  /** A text/plain body. */
  text?: string;
}

export interface SasShape extends CannedAnswer {
  omit?: Array<'user_folder' | 'containers' | 'expires_at'>;
  expiry?: 'iso' | 'ms' | 'none' | 'unreadable';
  /** Seconds from now to `expires_at` (default 3600). */
  expiresIn?: number;
  /** 'account': an account SAS (blob service, containers and blobs) in place of each container SAS. */
  tokens?: 'container' | 'blob-only' | 'sas-only' | 'directory' | 'account';
  dropContainer?: string;
  listUrl?: boolean;
}

export interface CompareShape extends CannedAnswer {
  outputFolder?: 'none' | 'no-slash';
  report?: 'no-corrections' | 'null-corrections' | 'invalid';
  capitalPng?: boolean;
}

export interface BackendScenario {
  sas: SasShape | null;
  extract: CannedAnswer | null;
  compare: CompareShape | null;
  sasDelayMs: number;
  extractDelayMs: number;
  compareDelayMs: number;
  allowEmails: string[];
}

export interface BackendRequest {
  time: string;
  method: string;
  /** Path with its query. */
  path: string;
  /** As sent, the bearer token replaced by its name in the token table. */
  headers: Record<string, string>;
  /** The body text as sent, or null. */
  body: string | null;
  status: number | null;
}

export interface SeedItem {
  container: 'figma-extracts' | 'web-extracts' | 'comparisons-done';
  /** The whole blob name (use userFolder() for the user's folder). */
  name: string;
  png?: true | { width: number; height: number; background?: string; seed?: number };
  json?: unknown;
  text?: string;
  base64?: string;
  contentType?: string;
}

export interface StoredBlob {
  name: string;
  size: number;
  lastModified: Date | null;
  contentType: string | null;
}

export interface BackendControl {
  readonly scenario: BackendScenario;
  set(changes: Partial<BackendScenario>): void;
  reset(): void;
  /** "E/" of a test user (default: the identity stand-in's current user). */
  userFolder(user?: string): string;
  seed(items: SeedItem | SeedItem[], options?: { apartMs?: number }): Promise<Array<{ container: string; name: string; size: number }>>;
  list(container: string, prefix?: string): Promise<StoredBlob[]>;
  read(container: string, name: string): Promise<Buffer | null>;
  clearFolder(user?: string): Promise<void>;
  readonly requests: BackendRequest[];
}

export interface BackendStandIn {
  port: number;
  control: BackendControl;
  stop(): Promise<void>;
}

export declare function startBackendStandIn(options: {
  tls: { cert: string; key: string };
  table: TokenTable;
  identity: IdentityStandIn;
  storage: unknown;
  host?: string;
  gatewayHost?: string;
  clock?: () => number;
}): Promise<BackendStandIn>;
