// The fake backend over real HTTPS through the routing proxy, as the host
// reaches it, with the storage emulator behind it: the token and user
// rules, the SAS answer and its shapes (the tokens really open the
// emulator), the extraction with the frames it writes, and the control
// port. Needs scripts/with-test-services.sh (test CA, azurite).
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startStandIns } from '../standins.mjs';
import { requestThroughProxy } from '../https-client.mjs';
import { FIGMA_FRAMES } from '../backend.mjs';
import { pngSize } from '../png.mjs';
import { ROAD } from '../road.mjs';
import { TEST_USERS } from '../test-users.mjs';

const BASE = `https://${ROAD.gatewayHost}`;
// Users of this file only, so runs that share the emulator never meet.
const USERS = TEST_USERS.map((u) => ({ ...u, email: u.email && u.email.replace('@', `+backend-${process.pid}@`) }));
const ALICE = USERS[0];
const BOB = USERS[3];
const FIGMA_LINK = 'https://www.figma.com/design/AbC123xyz0/Landing-page?node-id=1-2';

let standins;
let token;

before(async () => {
  standins = await startStandIns({ users: USERS });
  token = standins.identity.control.issue().access_token;
  await standins.backend.control.clearFolder('alice');
});
after(async () => {
  await standins?.backend.control.clearFolder('alice');
  await standins?.stop();
});
beforeEach(() => standins.backend.control.reset());

function request(url, options = {}) {
  return requestThroughProxy(url, { proxy: standins.proxy.url, ca: standins.certificates.ca, ...options });
}

function sas({ email = ALICE.email, bearer = token } = {}) {
  return request(`${BASE}/sas-issuer-backend/generate_sas?email=${encodeURIComponent(email)}`, {
    headers: bearer === null ? {} : { Authorization: `Bearer ${bearer}` },
  });
}

function extract(body, { bearer = token } = {}) {
  return request(`${BASE}/figma-extractor/extract_figma`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

const json = (answer) => JSON.parse(answer.body);

describe('the token and user rules', () => {
  it('refuses what the identity stand-in did not issue for the backend, and another user', async () => {
    const graph = standins.identity.control.issue({ scope: 'openid profile email User.Read' }).access_token;
    const forged = `${token.split('.').slice(0, 2).join('.')}.${Buffer.from('x'.repeat(32)).toString('base64url')}`;
    const cases = [
      [{ bearer: null }, 401, { detail: 'Invalid or expired token' }],
      [{ bearer: graph }, 401, { detail: 'Invalid or expired token' }],
      [{ bearer: forged }, 401, { detail: 'Invalid or expired token' }],
      [{ email: BOB.email }, 403, { detail: 'User mismatch' }],
      [{ email: ALICE.email.toUpperCase() }, 403, { detail: 'User mismatch' }],
    ];
    for (const [options, status, body] of cases) {
      const answer = await sas(options);
      assert.equal(answer.status, status, JSON.stringify(options));
      assert.deepEqual(json(answer), body);
    }
  });

  it('refuses an expired token and lets a listed address through for any valid token', async () => {
    standins.identity.control.set({ expiresIn: 1 });
    const short = standins.identity.control.issue().access_token;
    standins.identity.control.reset();
    await new Promise((r) => setTimeout(r, 1100));
    assert.equal((await sas({ bearer: short })).status, 401);

    standins.backend.control.set({ allowEmails: ['storage-test@example.invalid'] });
    const answer = await sas({ email: 'storage-test@example.invalid' });
    assert.equal(answer.status, 200);
    assert.equal(json(answer).user_folder, 'storage-test@example.invalid/');
  });
});

describe('GET /sas-issuer-backend/generate_sas', () => {
  it('answers the folder, an expiry an hour ahead and per container its URLs and a container SAS', async () => {
    const before = Date.now();
    const answer = json(await sas());
    assert.deepEqual(Object.keys(answer), ['user_folder', 'containers', 'expires_at']);
    assert.equal(answer.user_folder, `${ALICE.email}/`);
    const expiry = Date.parse(answer.expires_at);
    assert.ok(expiry >= before + 3600000 - 1000 && expiry <= Date.now() + 3600000 + 1000);
    assert.deepEqual(Object.keys(answer.containers), ['figma-extracts', 'web-extracts', 'comparisons-done']);
    for (const [name, entry] of Object.entries(answer.containers)) {
      assert.deepEqual(Object.keys(entry), ['folder_url', 'list_url', 'container_sas_token']);
      assert.equal(entry.folder_url, `https://${ROAD.blobHost}/${name}/${ALICE.email}`);
      const token = entry.container_sas_token;
      assert.ok(!token.startsWith('?'));
      assert.equal(
        entry.list_url,
        `https://${ROAD.blobHost}/${name}?restype=container&comp=list&prefix=${encodeURIComponent(`${ALICE.email}/`)}&${token}`,
      );
      const params = new URLSearchParams(token);
      assert.equal(params.get('sr'), 'c');
      assert.equal(params.get('spr'), 'https');
      assert.equal(params.get('sp'), name === 'web-extracts' ? 'racwl' : 'rl');
    }
  });

  it('hands out tokens that open the emulator with exactly their permissions', async () => {
    const { containers } = json(await sas());
    await standins.backend.control.seed({ container: 'figma-extracts', name: `${ALICE.email}/seeded/frame.png`, png: { width: 20, height: 10 } });
    const listing = await request(containers['figma-extracts'].list_url);
    assert.equal(listing.status, 200);
    assert.match(listing.body, new RegExp(`<Name>${ALICE.email.replace(/[+.]/g, '\\$&')}/seeded/frame.png</Name>`));

    const put = (name, token) =>
      request(`https://${ROAD.blobHost}/${name}/${ALICE.email}/probe.png?${token}`, {
        method: 'PUT',
        headers: { 'x-ms-blob-type': 'BlockBlob', 'x-ms-version': '2025-11-05', 'Content-Type': 'image/png' },
        body: 'png',
      });
    assert.equal((await put('web-extracts', containers['web-extracts'].container_sas_token)).status, 201);
    assert.equal((await put('figma-extracts', containers['figma-extracts'].container_sas_token)).status, 403);
    assert.equal((await standins.backend.control.read('web-extracts', `${ALICE.email}/probe.png`)).toString(), 'png');
  });

  it('records every signature it hands out, so the secrets scans find them', async () => {
    const text = (await sas()).body;
    const signatures = standins.table.list('sas_signature');
    assert.ok(signatures.length >= 3);
    assert.ok(standins.table.leaksIn(text).filter((name) => name.startsWith('sas_signature')).length >= 3);
  });

  it('answers the shapes a scenario asks for', async () => {
    const cases = [
      [{ status: 204 }, (a) => assert.equal(a.status, 204) || assert.equal(a.body, '')],
      [{ status: 403 }, (a) => assert.equal(a.status, 403) || assert.deepEqual(json(a), { detail: 'Forbidden' })],
      [{ omit: ['user_folder'] }, (a) => assert.ok(!('user_folder' in json(a)) && 'containers' in json(a))],
      [{ omit: ['containers'] }, (a) => assert.ok(!('containers' in json(a)))],
      [{ expiry: 'none' }, (a) => assert.ok(!('expires_at' in json(a)))],
      [{ expiry: 'ms', expiresIn: 240 }, (a) => assert.ok(Math.abs(json(a).expires_at - (Date.now() + 240000)) < 20000)],
      [{ expiry: 'unreadable' }, (a) => assert.ok(Number.isNaN(Date.parse(json(a).expires_at)))],
      [{ tokens: 'blob-only' }, (a) => assert.deepEqual(Object.keys(json(a).containers['web-extracts']), ['folder_url', 'list_url', 'blob_sas_token'])],
      [{ tokens: 'sas-only' }, (a) => assert.ok('sas_token' in json(a).containers['comparisons-done'])],
      [{ tokens: 'directory' }, (a) => assert.equal(new URLSearchParams(json(a).containers['web-extracts'].blob_sas_token).get('sr'), 'd')],
      [{ dropContainer: 'comparisons-done' }, (a) => assert.deepEqual(Object.keys(json(a).containers), ['figma-extracts', 'web-extracts'])],
      [{ listUrl: false }, (a) => assert.ok(!('list_url' in json(a).containers['figma-extracts']))],
    ];
    for (const [shape, check] of cases) {
      standins.backend.control.set({ sas: shape });
      check(await sas());
    }
    standins.backend.control.set({ sas: null, sasDelayMs: 400 });
    const started = Date.now();
    assert.equal((await sas()).status, 200);
    assert.ok(Date.now() - started >= 400);
  });
});

describe('POST /figma-extractor/extract_figma', () => {
  it('writes the frames and manifest.json under the user folder and answers with JSON', async () => {
    const answer = await extract({ file_url: FIGMA_LINK, details: false, appUser: ALICE.email });
    assert.equal(answer.status, 200);
    const body = json(answer);
    assert.equal(body.file_key, 'AbC123xyz0');
    assert.equal(body.output_folder, `${ALICE.email}/AbC123xyz0/`);
    const folder = `${ALICE.email}/AbC123xyz0/`;
    const blobs = await standins.backend.control.list('figma-extracts', folder);
    assert.deepEqual(blobs.map((b) => b.name).sort(), [...FIGMA_FRAMES.map((f) => folder + f.name), `${folder}manifest.json`].sort());
    for (const frame of FIGMA_FRAMES) {
      assert.deepEqual(pngSize(await standins.backend.control.read('figma-extracts', folder + frame.name)), { width: frame.width, height: frame.height });
    }
    const manifest = JSON.parse(await standins.backend.control.read('figma-extracts', `${folder}manifest.json`));
    assert.equal(manifest.frames.length, 3);

    const [logged] = standins.backend.control.requests.filter((r) => r.path === '/figma-extractor/extract_figma');
    assert.equal(logged.body, JSON.stringify({ file_url: FIGMA_LINK, details: false, appUser: ALICE.email }));
    assert.match(logged.headers.authorization, /^Bearer \[access_token #\d+ of alice\]$/);
    assert.deepEqual(standins.table.leaksIn(JSON.stringify(standins.backend.control.requests)), []);
  });

  it('refuses a body it cannot use', async () => {
    const cases = [
      ['{"file_url":', 422, (b) => assert.equal(b.detail[0].type, 'json_invalid')],
      [{ file_url: FIGMA_LINK, details: false }, 422, (b) => assert.deepEqual(b.detail[0].loc, ['body', 'appUser'])],
      [{ file_url: FIGMA_LINK, details: 'no', appUser: ALICE.email }, 422, (b) => assert.deepEqual(b.detail[0].loc, ['body', 'details'])],
      [{ file_url: 'https://example.com/x', details: false, appUser: ALICE.email }, 400, (b) => assert.match(b.detail, /^Not a Figma file link/)],
      [{ file_url: FIGMA_LINK, details: false, appUser: BOB.email }, 403, (b) => assert.deepEqual(b, { detail: 'User mismatch' })],
    ];
    for (const [body, status, check] of cases) {
      const answer = await extract(body);
      assert.equal(answer.status, status, JSON.stringify(body));
      check(json(answer));
    }
  });

  it('answers the failures a scenario asks for, after the delay it sets', async () => {
    const body = { file_url: FIGMA_LINK, details: false, appUser: ALICE.email };
    const cases = [
      [{ status: 500, json: { detail: 'Figma API request failed' } }, 500, '{"detail":"Figma API request failed"}', 'application/json'],
      [{ status: 400, text: 'Bad Figma link' }, 400, 'Bad Figma link', 'text/plain; charset=utf-8'],
      [{ status: 200 }, 200, '', undefined],
      [{ status: 403 }, 403, '{"detail":"Forbidden"}', 'application/json'],
    ];
    for (const [answerShape, status, text, type] of cases) {
      standins.backend.control.set({ extract: answerShape });
      const answer = await extract(body);
      assert.equal(answer.status, status);
      assert.equal(answer.body, text);
      assert.equal(answer.headers['content-type'], type);
    }
    standins.backend.control.set({ extract: null, extractDelayMs: 500 });
    const started = Date.now();
    assert.equal((await extract(body)).status, 200);
    assert.ok(Date.now() - started >= 500);
  });
});

describe('the control port', () => {
  it('seeds blobs, sets scenarios, picks the user and shows the log and the secrets over HTTP', async () => {
    const post = (path, body) =>
      fetch(`${standins.backend.controlUrl}${path}`, { method: 'POST', body: JSON.stringify(body) }).then(async (r) => [r.status, await r.json()]);
    const name = `${ALICE.email}/cmp_1/report.json`;
    assert.deepEqual(await post('/seed', { container: 'comparisons-done', name, json: { summary: {} } }), [
      200,
      [{ container: 'comparisons-done', name, size: 19 }],
    ]);
    assert.deepEqual(JSON.parse(await standins.backend.control.read('comparisons-done', name)), { summary: {} });
    assert.equal((await post('/scenario', { sas: { status: 204 } }))[1].sas.status, 204);
    assert.equal((await sas()).status, 204);
    assert.deepEqual(await post('/user', { user: 'capitals' }), [200, { user: 'capitals' }]);
    standins.identity.control.reset();
    const log = await fetch(`${standins.backend.controlUrl}/requests`).then((r) => r.json());
    assert.equal(log.at(-1).path, `/sas-issuer-backend/generate_sas?email=${encodeURIComponent(ALICE.email)}`);
    const secrets = await fetch(`${standins.backend.controlUrl}/secrets`).then((r) => r.json());
    assert.ok(secrets.some((s) => s.kind === 'access_token'));
    assert.equal((await fetch(`${standins.backend.controlUrl.replace(/\/[^/]+$/, '/nope')}/requests`)).status, 404);
  });
});
