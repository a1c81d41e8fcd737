export type SecretKind = 'code' | 'access_token' | 'id_token' | 'refresh_token' | 'state' | 'code_verifier' | 'sas_signature';
export declare const SECRET_KINDS: readonly SecretKind[];

export interface TokenEntry {
  kind: SecretKind;
  value: string;
  issuedAt: number;
  expiresAt: number | null;
  revoked: boolean;
  redeemed: boolean;
  user: string | null;
  clientId: string | null;
  /** Ties together every secret of one sign-in (the chain from one code). */
  grant: string | null;
  audience: string | null;
  scope: string | null;
  claims: Record<string, unknown> | null;
}

export interface VerifyResult {
  ok: boolean;
  reason?: 'malformed' | 'signature' | 'unknown' | 'revoked' | 'expired' | 'audience';
  entry?: TokenEntry;
  claims?: Record<string, unknown>;
}

export interface TokenTable {
  readonly keyId: string;
  sign(claims: Record<string, unknown>): string;
  issueJwt(kind: 'access_token' | 'id_token', claims: Record<string, unknown> & { exp: number }, info?: Partial<TokenEntry>): TokenEntry;
  issueOpaque(kind: 'code' | 'refresh_token', info?: Partial<TokenEntry>): TokenEntry;
  learn(kind: 'state' | 'code_verifier' | 'sas_signature', value: string | null | undefined, info?: Partial<TokenEntry>): void;
  find(value: string): TokenEntry | null;
  verify(jwt: string, options?: { audience?: string }): VerifyResult;
  revokeGrant(grant: string): void;
  list(kind?: SecretKind): TokenEntry[];
  /** The name leaksIn uses for a recorded value, or null. */
  nameOf(value: string): string | null;
  /** Names ("access_token #3 of alice") of the secrets found in `text`, never their values. */
  leaksIn(text: string): string[];
}

export declare function base64url(bytes: Uint8Array | string): string;
export declare function createTokenTable(options?: { clock?: () => number }): TokenTable;
