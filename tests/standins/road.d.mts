export declare const ROAD_ENV_FILE: string;
export declare const ROAD: Readonly<{
  clientId: string;
  tenantId: string;
  signinHost: string;
  graphHost: string;
  gatewayDomain: string;
  gatewayHost: string;
  storageAccount: string;
  blobEndpointDomain: string;
  blobHost: string;
  backendScope: string;
  desktopRedirectUri: string;
  windowOrigin: string;
}>;
export declare const TEST_HOSTS: readonly string[];
