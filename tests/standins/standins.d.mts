import type { IdentityStandIn } from './identity.mjs';
import type { BackendStandIn } from './backend.mjs';
import type { TokenTable } from './token-table.mjs';
import type { TestUser } from './test-users.mjs';

export declare const NO_PROXY: string;

export interface BrowserRecord {
  time: string;
  /** Without its query or fragment. */
  url: string;
  action: 'recorded' | 'handed-over' | 'posted' | 'failed' | 'refused';
  redirect?: string;
  reason?: string;
}

export interface StandIns {
  identity: IdentityStandIn;
  /** The fake backend; `controlUrl` is its own control port over HTTP. */
  backend: BackendStandIn & { controlUrl: string };
  /** The live site on 127.0.0.2 (plain HTTP): a page laid out for 1440 px, one that never finishes loading. */
  liveSite: {
    port: number;
    origin: string;
    landingUrl: string;
    neverLoadingUrl: string;
    readonly requests: Array<{ method: string; path: string }>;
  };
  table: TokenTable;
  proxy: { port: number; url: string; route(name: string, port: number): void; readonly log: Array<{ method: string; target: string | null; outcome: string | null }> };
  certificates: { caFile: string; certFile: string; keyFile: string; ca: string; cert: string; key: string };
  /** For the app, the command driver and the asset server. */
  env: Record<string, string>;
  routes: Record<string, number | null>;
  controlUrl: string;
  browser: {
    nextRedirect(options?: { timeoutMs?: number }): Promise<string>;
    /** true: the stand-in exits 3 ("no method available") for every URL, as xdg-open without a browser. */
    refuse(on: boolean): void;
    log(): BrowserRecord[];
  };
  chromiumArgs(): string[];
  webviewCertificates(): Array<{ host: string; certificateFile: string }>;
  routeThisProcess(): () => void;
  stop(): Promise<void>;
}

export declare function startStandIns(options?: {
  user?: string | null;
  users?: readonly TestUser[];
  allowRedirects?: Array<string | { uri: string; type?: 'spa' | 'native' }>;
  allowOrigins?: string[];
}): Promise<StandIns>;
