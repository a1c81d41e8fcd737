export interface TestUser {
  readonly id: string;
  readonly name: string | null;
  readonly email: string | null;
  // null: the account has no sign-in name either (no preferred_username claim).
  readonly username: string | null;
  readonly oid: string;
}
export declare const TEST_USERS: readonly TestUser[];
