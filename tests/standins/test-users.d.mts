export interface TestUser {
  readonly id: string;
  readonly name: string | null;
  readonly email: string | null;
  readonly username: string;
  readonly oid: string;
}
export declare const TEST_USERS: readonly TestUser[];
