// The road build's fixed values: what web/.env.road bakes into the front-end
// (read from that file, so the two never differ) and the test host names the
// routing proxy serves.
import { resolve } from 'node:path';
import { readEnvFile, REPOSITORY } from './test-services.mjs';

export const ROAD_ENV_FILE = resolve(REPOSITORY, 'web', '.env.road');
const values = readEnvFile(ROAD_ENV_FILE);

function value(name) {
  const text = values[name];
  if (text === undefined || text === '') throw new Error(`${ROAD_ENV_FILE} has no value for ${name}`);
  return text;
}

const clientId = value('NEXT_PUBLIC_AZURE_CLIENT_ID');
const gatewayDomain = value('NEXT_PUBLIC_API_GATEWAY_DOMAIN');
const storageAccount = value('NEXT_PUBLIC_STORAGE_ACCOUNT_NAME');
// The storage emulator's endpoint domain; the page never names it, the host
// has it as a setting. The test certificate covers every name below it.
const blobEndpointDomain = 'blob.quorvend.test';

export const ROAD = Object.freeze({
  clientId,
  tenantId: value('NEXT_PUBLIC_AZURE_TENANT_ID'),
  signinHost: value('NEXT_PUBLIC_IDENTITY_SIGNIN_HOST'),
  graphHost: value('NEXT_PUBLIC_GRAPH_API_HOST'),
  gatewayDomain,
  gatewayHost: `${value('NEXT_PUBLIC_BACKEND_GATEWAY_HOST')}.${gatewayDomain}`,
  storageAccount,
  blobEndpointDomain,
  blobHost: `${storageAccount}.${blobEndpointDomain}`,
  backendScope: `api://${clientId}/access_as_user`,
  // The redirect address of the host's own sign-in, and the origin under
  // which the window serves the page.
  desktopRedirectUri: 'thequorvend://auth/callback',
  windowOrigin: 'quorvend://localhost',
});

// The four names the routing proxy answers for, on port 443.
export const TEST_HOSTS = Object.freeze([ROAD.signinHost, ROAD.graphHost, ROAD.gatewayHost, ROAD.blobHost]);
