// The fake backend's comparison over real HTTPS through the routing proxy,
// with the images in the storage emulator, and the live site on 127.0.0.2.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startStandIns } from '../standins.mjs';
import { startTestBridge } from '../test-bridge.mjs';
import { requestThroughProxy } from '../https-client.mjs';
import { pngSize } from '../png.mjs';
import { ROAD } from '../road.mjs';
import { TEST_USERS } from '../test-users.mjs';

const URL_COMPARE = `https://${ROAD.gatewayHost}/quorvend-backend-20251202/PRO/v1/error_detection`;
const USERS = TEST_USERS.map((u) => ({ ...u, email: u.email && u.email.replace('@', `+compare-${process.pid}@`) }));
const E = USERS[0].email;
const FRAME = `${E}/AbC123xyz0/Desktop_1440x1024.png`;
const CAPTURE = `${E}/chrome_capture_20261216_101010_42.png`;

let standins;
let token;

before(async () => {
  standins = await startStandIns({ users: USERS });
  token = standins.identity.control.issue().access_token;
  await standins.backend.control.clearFolder('alice');
  await standins.backend.control.seed([
    { container: 'figma-extracts', name: FRAME, png: { width: 1440, height: 1024 } },
    { container: 'web-extracts', name: CAPTURE, png: { width: 1440, height: 1024, seed: 1 } },
  ]);
});
after(async () => {
  await standins?.backend.control.clearFolder('alice');
  await standins?.stop();
});
beforeEach(() => standins.backend.control.reset());

const body = (changes = {}) => ({
  target_image_path: `figma-extracts/${FRAME}`,
  current_image_path: `web-extracts/${CAPTURE}`,
  app_user: E,
  threshold: 25,
  min_region_area: 200,
  ...changes,
});

async function compare(value = body()) {
  const answer = await requestThroughProxy(URL_COMPARE, {
    method: 'POST',
    proxy: standins.proxy.url,
    ca: standins.certificates.ca,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(value),
  });
  return { status: answer.status, json: answer.body === '' ? null : JSON.parse(answer.body), text: answer.body };
}

async function folderFiles(outputFolder) {
  const prefix = outputFolder.endsWith('/') ? outputFolder : `${outputFolder}/`;
  return (await standins.backend.control.list('comparisons-done', prefix)).map((b) => b.name.slice(prefix.length)).sort();
}

describe('POST …/error_detection', () => {
  it('writes the error map, the visual-regression image and a report into the user folder, and answers every field', async () => {
    const { status, json } = await compare();
    assert.equal(status, 200);
    assert.match(json.output_folder, new RegExp(`^${E.replace(/[+.]/g, '\\$&')}/cmp_\\d{8}_\\d{6}_\\d{3}/$`));
    assert.equal(json.comparison_score, 87.456);
    assert.equal(json.differences_detected, 3);
    assert.match(json.explanation, /\n\n/);
    assert.match(json.explanation, / {2}1\. {2}Missing/);
    assert.deepEqual(pngSize(Buffer.from(json.annotated_image, 'base64')), { width: 24, height: 16 });
    assert.equal(typeof json.details, 'object');

    const base = 'chrome_capture_20261216_101010_42';
    assert.deepEqual(await folderFiles(json.output_folder), [`${base}_error_map.png`, `${base}_errors_report.json`, `${base}_vis_regr.png`]);
    const read = (name) => standins.backend.control.read('comparisons-done', `${json.output_folder}${name}`);
    assert.deepEqual(await read(`${base}_error_map.png`), await standins.backend.control.read('web-extracts', CAPTURE));
    assert.deepEqual(await read(`${base}_vis_regr.png`), await standins.backend.control.read('figma-extracts', FRAME));
    const report = JSON.parse(await read(`${base}_errors_report.json`));
    assert.equal(report.summary.diff_regions_count, 3);
    assert.deepEqual(Object.keys(report.summary.diff_types), ['missing_element', 'color_mismatch', 'size_difference']);
    assert.deepEqual(report.corrections.map((c) => c.message.toLowerCase().match(/missing|color|size/)[0]), ['missing', 'color', 'size']);
    for (const { region } of report.corrections) {
      assert.ok(region.x >= 0 && region.y >= 0 && region.x + region.width <= 1440 && region.y + region.height <= 1024);
    }
    assert.deepEqual(Object.keys(report.corrections[0]).sort(), [
      'colors', 'css_changes', 'css_properties', 'id', 'message', 'position_percent', 'region', 'suggested_fixes', 'text_content',
    ]);

    // A second comparison gets a folder of its own.
    assert.notEqual((await compare()).json.output_folder, json.output_folder);
  });

  it('refuses a request it cannot take', async () => {
    const { threshold, ...noThreshold } = body();
    const cases = [
      [noThreshold, 422, (j) => assert.deepEqual(j.detail[0].loc, ['body', 'threshold'])],
      [body({ min_region_area: 100 }), 422, (j) => assert.equal(j.detail[0].type, 'literal_error')],
      [body({ app_user: USERS[3].email }), 403, (j) => assert.deepEqual(j, { detail: 'User mismatch' })],
      [body({ target_image_path: `figma-extracts/${USERS[3].email}/x.png` }), 404, (j) => assert.match(j.detail, /^Image not found: figma-extracts\//)],
      [body({ current_image_path: `web-extracts/${E}/missing.png` }), 404, (j) => assert.equal(j.detail, `Image not found: web-extracts/${E}/missing.png`)],
      [body({ current_image_path: `figma-extracts/${FRAME}` }), 404, (j) => assert.match(j.detail, /^Image not found/)],
    ];
    assert.equal(threshold, 25);
    for (const [value, status, check] of cases) {
      const answer = await compare(value);
      assert.equal(answer.status, status, JSON.stringify(value));
      check(answer.json);
    }
  });

  it('answers the shapes a scenario asks for', async () => {
    const control = standins.backend.control;
    control.set({ compare: { status: 500, json: { detail: 'Upstream returned 503 Service Unavailable' } } });
    assert.deepEqual(await compare(), { status: 500, json: { detail: 'Upstream returned 503 Service Unavailable' }, text: '{"detail":"Upstream returned 503 Service Unavailable"}' });

    control.set({ compare: { outputFolder: 'none' } });
    assert.ok(!('output_folder' in (await compare()).json));

    control.set({ compare: { outputFolder: 'no-slash', capitalPng: true } });
    const folder = (await compare()).json.output_folder;
    assert.ok(!folder.endsWith('/'));
    assert.ok((await folderFiles(folder)).includes('X.PNG'));
    assert.deepEqual(await folderFiles(`${folder}0`), ['other_error_map.png', 'other_errors_report.json']);

    const reports = {
      'no-corrections': (text) => assert.ok(!('corrections' in JSON.parse(text)) && 'summary' in JSON.parse(text)),
      'null-corrections': (text) => assert.equal(JSON.parse(text).corrections, null),
      invalid: (text) => assert.throws(() => JSON.parse(text)),
    };
    for (const [report, check] of Object.entries(reports)) {
      control.set({ compare: { report } });
      const out = (await compare()).json.output_folder;
      const name = (await folderFiles(out)).find((n) => n.endsWith('.json'));
      check((await control.read('comparisons-done', `${out}${name}`)).toString());
    }

    control.set({ compare: null, compareDelayMs: 400 });
    const started = Date.now();
    assert.equal((await compare()).status, 200);
    assert.ok(Date.now() - started >= 400);
  });
});

describe('the live site', () => {
  it('serves a page laid out for 1440 px on 127.0.0.2, and one that never finishes loading', async () => {
    const { liveSite } = standins;
    assert.match(liveSite.origin, /^http:\/\/127\.0\.0\.2:\d+$/);
    const page = await fetch(liveSite.landingUrl);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /body \{ width: 1440px;/);
    assert.match(await (await fetch(liveSite.neverLoadingUrl)).text(), /src="\/never\/pending.png"/);
    await assert.rejects(fetch(`${liveSite.origin}/never/pending.png`, { signal: AbortSignal.timeout(300) }), /TimeoutError|aborted/);
    assert.deepEqual(liveSite.requests.map((r) => r.path), ['/', '/never', '/never/pending.png']);
  });

  it('is captured by the real capture script at 1440 × 1024, which gives up on the page that never loads', async () => {
    const bridge = await startTestBridge({ env: { ...standins.env, QUORVEND_CAPTURE_LOAD_TIMEOUT: '3' }, callLimitMs: 120000 });
    try {
      const output = await bridge.invoke('capture_with_chrome', { url: standins.liveSite.landingUrl, width: 1440, length: 1024 });
      const path = /Screenshot saved: (.*\.png)/.exec(output)?.[1];
      assert.ok(path, output);
      assert.deepEqual(pngSize(readFileSync(path)), { width: 1440, height: 1024 });
      assert.match(await bridge.invoke('delete_local_file', { filePath: path }), /^Successfully deleted local file: /);
      const refusal = await bridge.invoke('capture_with_chrome', { url: standins.liveSite.neverLoadingUrl, width: 1440, length: null }).then(
        () => null,
        (error) => error,
      );
      assert.match(refusal, /^Chrome capture failed:\n[\s\S]*Timed out after 3 s while loading http:\/\/127\.0\.0\.2:\d+\/never/);
    } finally {
      await bridge.close();
    }
  });
});
