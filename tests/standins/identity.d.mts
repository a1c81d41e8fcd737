import type { TokenTable } from './token-table.mjs';
import type { TestUser } from './test-users.mjs';

export declare const GRAPH_RESOURCE: string;

export interface AadError {
  readonly error: string;
  readonly code: number;
  readonly message: string;
}
export declare const AAD_ERRORS: Readonly<Record<string, AadError>>;

export interface TokenFailure {
  status: number;
  error?: string;
  description?: string;
  /** A non-JSON body for a status other than 400. */
  body?: string;
  /** Only for this grant type ('authorization_code' or 'refresh_token'). */
  grant?: string;
  /** Fails this many times, then the scenario clears itself. */
  times?: number;
}

export interface Scenario {
  authorizeError: { error: string; description: string } | null;
  tokenFailure: TokenFailure | null;
  tokenDelayMs: number;
  expiresIn: number;
  refresh: 'rotate' | 'refuse';
  silent: 'allow' | 'refuse';
  requireOfflineAccess: boolean;
  graphAudience: 'graph' | 'any';
}

export interface IdentityRequest {
  host: string;
  method: string;
  endpoint: string | null;
  status: number | null;
  origin: string | null;
  grantType?: string | null;
  prompt?: string | null;
}

export interface TokenAnswer {
  token_type: 'Bearer';
  scope: string;
  expires_in: number;
  ext_expires_in: number;
  access_token: string;
  refresh_token?: string;
  id_token?: string;
  client_info?: string;
}

export interface IdentityControl {
  readonly user: string | null;
  setUser(id: string | null): void;
  readonly scenario: Scenario;
  set(changes: Partial<Scenario>): void;
  reset(): void;
  endSession(): void;
  allowRedirect(uri: string, type?: 'spa' | 'native', clientId?: string): void;
  allowOrigin(origin: string): void;
  readonly requests: IdentityRequest[];
  issue(options?: { user?: string; scope?: string; clientId?: string; redirectType?: 'spa' | 'native' }): TokenAnswer;
}

export interface IdentityStandIn {
  port: number;
  table: TokenTable;
  control: IdentityControl;
  users: readonly TestUser[];
  tenantId: string;
  signinHost: string;
  graphHost: string;
  authority: string;
  stop(): Promise<void>;
}

export declare function startIdentityStandIn(options: {
  tls: { cert: string; key: string };
  host?: string;
  signinHost?: string;
  graphHost?: string;
  tenantId?: string;
  clients?: Array<{ clientId: string; redirectUris: Array<{ uri: string; type?: 'spa' | 'native' }> }>;
  allowedOrigins?: string[];
  users?: readonly TestUser[];
  user?: string | null;
  table?: TokenTable;
  clock?: () => number;
}): Promise<IdentityStandIn>;
