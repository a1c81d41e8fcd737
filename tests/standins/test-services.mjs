// What the stand-ins take from scripts/with-test-services.sh, and the paths
// of the repository and its build. A stand-in that needs a service the test
// services did not start fails with a text that says so: it never skips.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const STANDINS_DIR = dirname(fileURLToPath(import.meta.url));
export const REPOSITORY = resolve(STANDINS_DIR, '..', '..');

// The build folder whose executables the tests run (QV_BUILD_DIR or build/).
export function buildDir() {
  return process.env.QV_BUILD_DIR || resolve(REPOSITORY, 'build');
}

// The value of a variable that scripts/with-test-services.sh exports.
export function requireService(variable, what) {
  const value = process.env[variable];
  if (!value) {
    throw new Error(
      `${what} is not available: ${variable} is not set. Run the test through scripts/with-test-services.sh, which starts it.`,
    );
  }
  return value;
}

// The run's test CA and the server certificate for every test host name.
export function testCertificates() {
  const caFile = requireService('QV_TEST_CA_FILE', 'The test CA');
  const certFile = requireService('QV_TEST_CERT_FILE', 'The test server certificate');
  const keyFile = requireService('QV_TEST_KEY_FILE', 'The test server key');
  return {
    caFile,
    certFile,
    keyFile,
    ca: readFileSync(caFile, 'utf8'),
    cert: readFileSync(certFile, 'utf8'),
    key: readFileSync(keyFile, 'utf8'),
  };
}

// An executable of the build folder; a missing one fails with the way to get it.
export function buildExecutable(name) {
  const path = resolve(buildDir(), name);
  if (!existsSync(path)) throw new Error(`${path} is missing: build it first (scripts/build.sh)`);
  return path;
}

// A loopback port that was free a moment ago, for programs that must be told
// their port (WebKitWebDriver). Servers of our own listen on port 0 instead.
export function freeLoopbackPort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Reads a KEY=value file (web/.env and its variants): comments and blank
// lines are skipped, values are taken literally.
export function readEnvFile(path) {
  const values = {};
  for (const [index, raw] of readFileSync(path, 'utf8').split('\n').entries()) {
    const line = raw.replace(/^\s+/, '');
    if (line === '' || line.startsWith('#')) continue;
    const match = /^([A-Za-z_][A-Za-z0-9_]*)=(.*)$/.exec(line);
    if (!match) throw new Error(`${path}:${index + 1}: not a NAME=value line`);
    values[match[1]] = match[2];
  }
  return values;
}
