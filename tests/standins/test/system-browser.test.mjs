// The xdg-open stand-in as the host starts it: a real child process with the
// road environment, reaching the identity stand-in through the routing proxy.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startStandIns } from '../standins.mjs';
import { ROAD } from '../road.mjs';
import { STANDINS_DIR } from '../test-services.mjs';

const XDG_OPEN = resolve(STANDINS_DIR, 'bin', 'xdg-open');
let standins;
let scratch;

before(async () => {
  standins = await startStandIns();
  scratch = mkdtempSync(join(tmpdir(), 'xdg-open-test-'));
});
after(async () => {
  await standins?.stop();
  rmSync(scratch, { recursive: true, force: true });
});
beforeEach(() => standins.identity.control.reset());

// The address the host's start_auth_flow makes.
function signInUrl() {
  const challenge = createHash('sha256').update(randomBytes(32).toString('base64url')).digest('base64url');
  const params = new URLSearchParams({
    client_id: ROAD.clientId,
    response_type: 'code',
    redirect_uri: ROAD.desktopRedirectUri,
    response_mode: 'query',
    scope: `openid profile email ${ROAD.backendScope}`,
    state: randomBytes(24).toString('base64url'),
    code_challenge: challenge,
    code_challenge_method: 'S256',
    prompt: 'select_account',
  });
  return `${standins.identity.authority}/oauth2/v2.0/authorize?${params}`;
}

function open(url, env = {}) {
  return new Promise((resolveRun) => {
    execFile(XDG_OPEN, [url], { env: { ...process.env, ...standins.env, ...env }, timeout: 30000 }, (error, stdout, stderr) =>
      resolveRun({ code: error ? error.code : 0, stdout, stderr }),
    );
  });
}

function lastRecord() {
  return standins.browser.log().at(-1);
}

describe('xdg-open stand-in', () => {
  it('follows a sign-in page to its redirect and posts that to the harness', async () => {
    const url = signInUrl();
    const run = await open(url);
    assert.equal(run.code, 0, run.stderr);
    const redirect = await standins.browser.nextRedirect({ timeoutMs: 30000 });
    assert.match(redirect, /^thequorvend:\/\/auth\/callback\?code=[^&]+&state=/);
    assert.deepEqual(
      { url: lastRecord().url, action: lastRecord().action, redirect: lastRecord().redirect },
      { url: `${standins.identity.authority}/oauth2/v2.0/authorize?…`, action: 'posted', redirect: 'thequorvend://auth/callback?…' },
    );
  });

  it('starts the app with the redirect: the second-launch hand-over', async () => {
    const app = join(scratch, 'app');
    const argsFile = join(scratch, 'args');
    writeFileSync(app, `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > '${argsFile}'\n`);
    chmodSync(app, 0o755);
    const run = await open(signInUrl(), { QV_BROWSER_HANDOVER_APP: app });
    assert.equal(run.code, 0, run.stderr);
    const [count, redirect] = readFileSync(argsFile, 'utf8').split('\n');
    assert.equal(count, '1');
    assert.match(redirect, /^thequorvend:\/\/auth\/callback\?code=/);
    assert.equal(lastRecord().action, 'handed-over');
  });

  it('records other URLs without their query, and logs no secret', async () => {
    const run = await open('https://docs.example/help?sig=s3cr3t-value#frag');
    assert.equal(run.code, 0);
    assert.deepEqual({ url: lastRecord().url, action: lastRecord().action }, { url: 'https://docs.example/help?…#…', action: 'recorded' });
    const log = JSON.stringify(standins.browser.log());
    assert.ok(!log.includes('s3cr3t'));
    assert.deepEqual(standins.table.leaksIn(log), []);
  });

  it('fails, saying why, when the sign-in page gives no redirect', async () => {
    standins.identity.control.setUser(null);
    const run = await open(signInUrl());
    assert.equal(run.code, 1);
    assert.equal(lastRecord().action, 'failed');
    assert.match(run.stderr, /answered 200 without a redirect/);
    assert.ok(!run.stderr.includes('code_challenge='), 'no query in the error');
  });
});
