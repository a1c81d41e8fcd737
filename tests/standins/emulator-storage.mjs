// The fake backend's own access to the storage emulator (azurite), with the
// emulator's account key, through @azure/storage-blob: it writes extracted
// frames and comparison outputs, reads the images a comparison names, seeds
// blobs for tests, and signs the container SAS tokens it hands to the page.
import https from 'node:https';
import {
  AccountSASPermissions,
  AccountSASResourceTypes,
  AccountSASServices,
  BlobServiceClient,
  ContainerSASPermissions,
  SASProtocol,
  StorageSharedKeyCredential,
  generateAccountSASQueryParameters,
  generateBlobSASQueryParameters,
} from '@azure/storage-blob';
import { ROAD } from './road.mjs';

// The account and key every copy of the storage emulator is published with
// (its documentation gives them to everyone; they open nothing but a local
// emulator). QV_TEST_STORAGE_ACCOUNT_KEY replaces the key for an emulator
// started with another one.
export const EMULATOR_ACCOUNT = 'devstoreaccount1';
export const EMULATOR_ACCOUNT_KEY =
  process.env.QV_TEST_STORAGE_ACCOUNT_KEY ||
  'Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==';

export const CONTAINERS = Object.freeze(['figma-extracts', 'web-extracts', 'comparisons-done']);
const REQUEST_LIMIT_MS = 20000;
export const MAX_READ_BYTES = 64 * 1024 * 1024;

// `port`: the emulator's HTTPS port on 127.0.0.1 (null when the test
// services did not start it: every call then fails saying so).
export function createEmulatorStorage({ port, ca }) {
  const credential = new StorageSharedKeyCredential(EMULATOR_ACCOUNT, EMULATOR_ACCOUNT_KEY);
  let service = null;
  let ready = null;

  function client() {
    if (!port) {
      throw new Error(
        'The storage emulator is not available: QV_TEST_AZURITE_PORT is not set. Run the test through scripts/with-test-services.sh, which starts it.',
      );
    }
    if (!service) {
      // The emulator's certificate is signed by the run's test CA; the
      // client's pipeline takes an agent of its own (passed through to the
      // HTTP pipeline), so nothing else of this process trusts that CA.
      service = new BlobServiceClient(`https://127.0.0.1:${port}/${EMULATOR_ACCOUNT}`, credential, {
        agent: new https.Agent({ ca, keepAlive: true, timeout: REQUEST_LIMIT_MS }),
        retryOptions: { maxTries: 1, tryTimeoutInMs: REQUEST_LIMIT_MS },
      });
    }
    return service;
  }

  const container = (name) => client().getContainerClient(name);

  const storage = {
    available: Boolean(port),
    account: EMULATOR_ACCOUNT,

    // Creates the three containers unless they exist (several runs may
    // share one emulator).
    ensureContainers() {
      ready ??= Promise.all(CONTAINERS.map((name) => container(name).createIfNotExists())).catch((error) => {
        ready = null;
        throw error;
      });
      return ready;
    },

    async put(containerName, blobName, bytes, contentType = 'application/octet-stream') {
      await storage.ensureContainers();
      const data = Buffer.from(bytes);
      await container(containerName)
        .getBlockBlobClient(blobName)
        .upload(data, data.length, { blobHTTPHeaders: { blobContentType: contentType } });
    },

    // The blob's bytes, or null when there is no such blob.
    async get(containerName, blobName) {
      const blob = container(containerName).getBlobClient(blobName);
      try {
        const properties = await blob.getProperties();
        if ((properties.contentLength ?? 0) > MAX_READ_BYTES) throw new Error(`${blobName} is larger than ${MAX_READ_BYTES} bytes`);
        return await blob.downloadToBuffer();
      } catch (error) {
        if (error?.statusCode === 404) return null;
        throw error;
      }
    },

    // [{ name, size, lastModified, contentType }] under `prefix`, in the
    // emulator's order.
    async list(containerName, prefix = '') {
      const found = [];
      for await (const item of container(containerName).listBlobsFlat({ prefix })) {
        found.push({
          name: item.name,
          size: item.properties.contentLength ?? 0,
          lastModified: item.properties.lastModified ?? null,
          contentType: item.properties.contentType ?? null,
        });
      }
      return found;
    },

    async remove(containerName, blobName) {
      await container(containerName).getBlobClient(blobName).deleteIfExists();
    },

    // A container SAS over HTTPS only, without a leading "?".
    containerSas(containerName, permissions, expiresOn) {
      return generateBlobSASQueryParameters(
        {
          containerName,
          permissions: ContainerSASPermissions.parse(permissions),
          startsOn: new Date(Date.now() - 5 * 60 * 1000),
          expiresOn,
          protocol: SASProtocol.Https,
        },
        credential,
      ).toString();
    },

    // An account SAS of the blob service for containers and blobs: the
    // storage service reads container properties only under such a token
    // (a container SAS is refused), at the price of reaching every folder.
    accountSas(permissions, expiresOn) {
      return generateAccountSASQueryParameters(
        {
          permissions: AccountSASPermissions.parse(permissions),
          services: AccountSASServices.parse('b').toString(),
          resourceTypes: AccountSASResourceTypes.parse('co').toString(),
          startsOn: new Date(Date.now() - 5 * 60 * 1000),
          expiresOn,
          protocol: SASProtocol.Https,
        },
        credential,
      ).toString();
    },

    // The page's addresses of the emulator: the production form under the
    // test domain, which the routing proxy takes to the emulator.
    blobHost: ROAD.blobHost,
  };
  return storage;
}
