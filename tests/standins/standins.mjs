// Starts the stand-ins a test needs, in the test's own process, on free
// loopback ports, and stops them after:
//
//   const standins = await startStandIns();
//   ...  standins.env            environment for the app or the command driver
//   ...  standins.identity       the identity stand-in (control, requests)
//   ...  standins.table          every code, token, state and verifier issued
//   ...  standins.browser        redirects the system-browser stand-in posted
//   await standins.stop();
//
// Each test (file) gets its own stand-ins, so the current user and the error
// scenarios of one never reach another. They need what
// scripts/with-test-services.sh starts (the test CA and certificate; the
// keychain, display and storage emulator for the app); without it they fail
// with a text that says so.
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createTokenTable } from './token-table.mjs';
import { startIdentityStandIn } from './identity.mjs';
import { startBackendStandIn } from './backend.mjs';
import { createEmulatorStorage } from './emulator-storage.mjs';
import { startLiveSite } from './live-site.mjs';
import { startRoutingProxy } from './routing-proxy.mjs';
import { startControlServer } from './control-server.mjs';
import { routeTestHostsInProcess } from './in-process-routing.mjs';
import { ROAD, TEST_HOSTS } from './road.mjs';
import { STANDINS_DIR, testCertificates } from './test-services.mjs';

export const NO_PROXY = '127.0.0.1,127.0.0.2,localhost';

// The environment the road build and the command driver run with: the host
// settings of the test hosts, the routing proxy, the test CA, and the
// system-browser stand-in first on PATH.
function roadEnvironment({ proxyUrl, caFile, browserLog, browserPost, browserRefuse }) {
  return {
    QUORVEND_IDENTITY_SIGNIN_HOST: ROAD.signinHost,
    QUORVEND_API_GATEWAY_DOMAIN: ROAD.gatewayDomain,
    QUORVEND_BLOB_ENDPOINT_DOMAIN: ROAD.blobEndpointDomain,
    QUORVEND_CA_FILE: caFile,
    https_proxy: proxyUrl,
    http_proxy: proxyUrl,
    HTTPS_PROXY: proxyUrl,
    HTTP_PROXY: proxyUrl,
    no_proxy: NO_PROXY,
    NO_PROXY,
    PATH: `${resolve(STANDINS_DIR, 'bin')}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    QV_BROWSER_LOG: browserLog,
    QV_BROWSER_POST_URL: browserPost,
    QV_BROWSER_REFUSE_FILE: browserRefuse,
  };
}

// The control server through which programs outside the test process reach
// the stand-ins: the system-browser stand-in posts its redirects here, and a
// by-hand run or another process can pick the user and scenario.
async function startStandInControl({ identity, table }) {
  const redirects = [];
  const waiters = [];

  function deliver(url) {
    redirects.push(url);
    const waiter = waiters.shift();
    if (waiter) waiter(redirects.shift());
  }

  const server = await startControlServer({
    'POST /redirect': async (input) => {
      if (typeof input.url !== 'string') throw new Error('url must be a text');
      deliver(input.url);
      return { delivered: true };
    },
    'POST /user': async (input) => (identity.control.setUser(input.user ?? null), { user: identity.control.user }),
    'POST /scenario': async (input) => (identity.control.set(input), identity.control.scenario),
    'POST /reset': async () => (identity.control.reset(), identity.control.scenario),
    'GET /tokens': async () => table.list(),
    'GET /requests': async () => identity.control.requests,
  });
  return {
    url: server.url,
    // Sign-in redirects the system-browser stand-in handed over, in order;
    // `nextRedirect` waits for the next one not yet taken.
    nextRedirect({ timeoutMs = 20000 } = {}) {
      if (redirects.length > 0) return Promise.resolve(redirects.shift());
      return new Promise((resolveRedirect, reject) => {
        const timer = setTimeout(() => {
          const index = waiters.indexOf(take);
          if (index >= 0) waiters.splice(index, 1);
          reject(new Error(`no sign-in redirect reached the harness within ${timeoutMs} ms`));
        }, timeoutMs);
        function take(url) {
          clearTimeout(timer);
          resolveRedirect(url);
        }
        waiters.push(take);
      });
    },
    stop: server.stop,
  };
}

// The fake backend's own control server, for programs outside the test
// process (a by-hand run): scenarios, seeded blobs, the identity stand-in's
// current user, reset, the request log and the list of issued secrets.
function startBackendControl({ backend, identity, table }) {
  const { control } = backend;
  return startControlServer({
    'POST /scenario': async (input) => (control.set(input), control.scenario),
    'POST /reset': async () => (control.reset(), control.scenario),
    'POST /user': async (input) => (identity.control.setUser(input.user ?? null), { user: identity.control.user }),
    'POST /seed': async (input) => control.seed(input.items ?? input, { apartMs: input.apartMs ?? 0 }),
    'POST /clear': async (input) => (await control.clearFolder(input.user), { cleared: control.userFolder(input.user) }),
    'GET /requests': async () => control.requests,
    'GET /secrets': async () => table.list(),
  });
}

// SHA-256 of the certificate's public key, Base64: what Chromium's
// --ignore-certificate-errors-spki-list takes to trust exactly this server.
function spkiHash(pem) {
  const der = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(der).digest('base64');
}

export async function startStandIns({ user, users, allowRedirects = [], allowOrigins = [] } = {}) {
  const certificates = testCertificates();
  const runDir = mkdtempSync(join(process.env.QV_TEST_RUN_DIR || tmpdir(), 'standins-'));
  const table = createTokenTable();
  const started = [];
  try {
    const identity = await startIdentityStandIn({
      tls: certificates,
      table,
      ...(users ? { users } : {}),
      ...(user !== undefined ? { user } : {}),
    });
    started.push(identity);
    for (const redirect of allowRedirects) identity.control.allowRedirect(redirect.uri ?? redirect, redirect.type ?? 'spa');
    for (const origin of allowOrigins) identity.control.allowOrigin(origin);

    const azurite = Number(process.env.QV_TEST_AZURITE_PORT) || null;
    const storage = createEmulatorStorage({ port: azurite, ca: certificates.ca });
    if (storage.available) await storage.ensureContainers();
    const backend = await startBackendStandIn({ tls: certificates, table, identity, storage });
    started.push(backend);
    const backendControl = await startBackendControl({ backend, identity, table });
    started.push(backendControl);
    const liveSite = await startLiveSite();
    started.push(liveSite);

    const routes = {
      [ROAD.signinHost]: identity.port,
      [ROAD.graphHost]: identity.port,
      [ROAD.gatewayHost]: backend.port,
      [ROAD.blobHost]: azurite,
    };
    const proxy = await startRoutingProxy({ routes });
    started.push(proxy);
    const control = await startStandInControl({ identity, table });
    started.push(control);

    const browserLog = join(runDir, 'browser.jsonl');
    const browserRefuse = join(runDir, 'browser-refuses');
    const env = roadEnvironment({
      proxyUrl: proxy.url,
      caFile: certificates.caFile,
      browserLog,
      browserPost: `${control.url}/redirect`,
      browserRefuse,
    });

    return {
      identity,
      backend: { ...backend, controlUrl: backendControl.url },
      liveSite,
      table,
      proxy,
      certificates,
      env,
      routes,
      controlUrl: control.url,
      browser: {
        nextRedirect: control.nextRedirect,
        // true: the stand-in ends as xdg-open does when it finds no browser
        // (status 3), opening nothing, until set back to false.
        refuse(on) {
          if (on) writeFileSync(browserRefuse, '');
          else rmSync(browserRefuse, { force: true });
        },
        // What the system-browser stand-in recorded (URLs without queries).
        log() {
          try {
            return readFileSync(browserLog, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
          } catch (error) {
            if (error.code === 'ENOENT') return [];
            throw error;
          }
        },
      },
      // Chromium switches for page tests: the routing proxy for the test
      // hosts (loopback stays direct) and trust in the test server's key.
      chromiumArgs() {
        return [
          `--proxy-server=${proxy.url}`,
          '--proxy-bypass-list=127.0.0.1;127.0.0.2;localhost',
          `--ignore-certificate-errors-spki-list=${spkiHash(certificates.cert)}`,
        ];
      },
      // The web view's trust: one entry per test host (WebDriver capability
      // webkitgtk:browserOptions.certificates).
      webviewCertificates() {
        return TEST_HOSTS.map((host) => ({ host, certificateFile: certificates.certFile }));
      },
      // Routes this process's own HTTPS to the test hosts (Vitest units).
      routeThisProcess() {
        return routeTestHostsInProcess({ routes, ca: certificates.ca });
      },
      async stop() {
        await Promise.allSettled(started.reverse().map((s) => s.stop()));
        rmSync(runDir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await Promise.allSettled(started.reverse().map((s) => s.stop()));
    rmSync(runDir, { recursive: true, force: true });
    throw error;
  }
}
