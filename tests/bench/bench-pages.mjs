// The page benchmark, not a test: the front-end's paths in the real app
// window (build/quorvend-road through WebKitWebDriver), each beside its
// reference measured in the same run, in turns. Run it inside the test
// services (scripts/bench.sh does):
//
//   scripts/with-test-services.sh node tests/bench/bench-pages.mjs
//
// QV_BENCH_RUNS (default 7) is the number of turns of each row;
// QV_BENCH_PAGES=startup,script,viewer,gallery picks rows.
//
// Rows (medians; ratio = ours / reference):
// - start-up: from the program's start to the page's first contentful paint
//   and to its first bridge answer, the app against bench_bare_window (a
//   bare WebKitGTK window showing the same export and answering the bridge
//   at once), both started by the driver the same way, and the program's
//   own parts of it: to its automation server listening, and from the
//   navigation on (the driver's session between them runs on its own
//   schedule);
// - the JavaScript "/" loads at start: the scripts the window fetched, their
//   bytes in the export and Brotli-packed;
// - the viewer: "See details" of a project whose report holds 500 issues,
//   to the paint of the frame that shows "500 issues detected" with the
//   error map and its boxes, against reading that report (as the dashboard
//   reads it) and its image;
// - the capture gallery over 1,000 captures: the Capture step to the paint
//   of the frame that lists its newest ten, measured, against the listing
//   alone.
// The two page rows also show the time to the start of that frame.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { startStandIns } from '../standins/standins.mjs';
import { startWindow } from '../standins/window-harness.mjs';
import { buildDir, buildExecutable } from '../standins/test-services.mjs';

const RUNS = Math.max(1, Number(process.env.QV_BENCH_RUNS ?? 7));
const ONLY = (process.env.QV_BENCH_PAGES ?? 'startup,script,viewer,gallery').split(',');
const EXPORT = join(buildDir(), 'src', 'frontend', 'export-road');
const HOME = 'quorvend://localhost/';
const ISSUES = 500;
const CAPTURES = 1000;
const js = (value) => JSON.stringify(value);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;
const rows = [];
function row(path, ours, reference, ratio) {
  rows.push({ path, ours, reference, ratio });
  console.log(`  ${path}: ${ours}${reference ? ` | ${reference}` : ''}${ratio ? ` | ${ratio}` : ''}`);
}
function ratioRow(path, oursMs, referenceName, referenceMs) {
  row(path, ms(median(oursMs)), `${referenceName}: ${ms(median(referenceMs))}`, `${(median(oursMs) / median(referenceMs)).toFixed(2)}x`);
}

// ---------------------------------------------------------------------------
// Start-up.

// A program the driver starts in place of `command`: it writes the time it
// was started (ns since the epoch) to `stampFile`, and the address its
// automation server is to listen on (the driver names it in the
// environment) beside it, then becomes `command`.
function stampedProgram(folder, name, command, stampFile) {
  const path = join(folder, name);
  writeFileSync(path, `#!/bin/sh\nprintf %s "$WEBKIT_INSPECTOR_SERVER" > ${js(`${stampFile}.server`)}\ndate +%s%N > ${js(stampFile)}\nexec ${command.map((part) => js(part)).join(' ')} "$@"\n`);
  chmodSync(path, 0o755);
  return path;
}

// Watches, every millisecond, for the moment the program's automation server
// listens (its socket in /proc/net/tcp), which the program reaches by itself:
// the driver's session comes after it, on the driver's own schedule. Reads
// only, so the driver's connection is left alone. `stop()` answers that
// moment (ms since the epoch), or null if it was not seen.
function watchForListening(stampFile) {
  let seen = null;
  let key = null;
  const timer = setInterval(() => {
    try {
      if (key === null) {
        const server = readFileSync(`${stampFile}.server`, 'utf8').trim();
        const [host, port] = server.split(':');
        if (host !== '127.0.0.1' || !port) return;
        key = `0100007F:${Number(port).toString(16).toUpperCase().padStart(4, '0')}`;
      }
      const listening = readFileSync('/proc/net/tcp', 'utf8').split('\n').some((line) => {
        const fields = line.trim().split(/\s+/);
        return fields[1] === key && fields[3] === '0A';
      });
      if (listening) {
        seen = performance.timeOrigin + performance.now();
        clearInterval(timer);
      }
    } catch {
      // Not written yet.
    }
  }, 1);
  return { stop: () => (clearInterval(timer), seen) };
}

const PAINT_AND_ANSWER = `
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const call = performance.getEntriesByName('quorvend:first-bridge-call')[0];
  const answer = performance.getEntriesByName('quorvend:first-bridge-answer')[0];
  return paint && call && answer ? [performance.timeOrigin, paint.startTime, call.startTime, answer.startTime] : null;`;

async function startupOnce(standins, program, stampFile) {
  rmSync(stampFile, { force: true });
  rmSync(`${stampFile}.server`, { force: true });
  const watch = watchForListening(stampFile);
  let listening = null;
  const window = await startWindow({ standins, binary: program, handover: false }).finally(() => {
    listening = watch.stop();
  });
  try {
    if (listening === null) throw new Error('the automation server was not seen listening');
    await window.navigate(HOME);
    const [origin, paint, call, answer] = await window.waitFor(PAINT_AND_ANSWER, { timeoutMs: 30000, intervalMs: 20, what: 'the first paint and bridge answer' });
    const started = Number(readFileSync(stampFile, 'utf8').trim()) / 1e6;
    const ownStart = listening - started;
    return {
      paint: origin + paint - started,
      answer: origin + answer - started,
      navigation: origin - started,
      listening: ownStart,
      session: origin - listening,
      pagePaint: paint,
      pageAnswer: answer,
      pageCall: call,
      callAnswer: answer - call,
      ownPaint: ownStart + paint,
      ownAnswer: ownStart + answer,
    };
  } finally {
    await window.close();
  }
}

async function benchStartup(standins) {
  const folder = mkdtempSync(join(process.env.QV_TEST_RUN_DIR || tmpdir(), 'bench-startup-'));
  const stampFile = join(folder, 'started');
  const app = stampedProgram(folder, 'app', [buildExecutable('quorvend-road')], stampFile);
  const bare = stampedProgram(folder, 'bare', [buildExecutable('bench_bare_window'), '--export', EXPORT], stampFile);
  const results = { app: [], bare: [] };
  // One unmeasured start of each first: the first start after a build reads
  // everything from disk.
  await startupOnce(standins, app, stampFile);
  await startupOnce(standins, bare, stampFile);
  for (let run = 0; run < RUNS; ++run) {
    const order = run % 2 ? ['bare', 'app'] : ['app', 'bare'];
    for (const kind of order) results[kind].push(await startupOnce(standins, kind === 'app' ? app : bare, stampFile));
  }
  rmSync(folder, { recursive: true, force: true });
  const of = (kind, what) => results[kind].map((r) => r[what]);
  // The whole start, then its two parts: up to the navigation the driver
  // asks for (the program's own start, to its automation server listening,
  // then the driver's session, which connects on its own schedule), and
  // from there, on the page's own clock, to the paint and to the answer;
  // last the program's own parts together, the driver's left out.
  // Beside each difference of the medians, the median of the turns' own
  // differences (each turn starts both, one right after the other): a start
  // swings by 100 ms and more from one turn to the next, mostly before the
  // navigation, and a turn's pair shares the machine's state of the moment.
  const signed = (value) => `${value >= 0 ? '+' : '-'}${ms(Math.abs(value))}`;
  for (const [what, name] of [
    ['paint', 'start-up to the first paint'],
    ['answer', 'start-up to the first bridge answer'],
    ['navigation', '  of which up to the navigation (with the driver session)'],
    ['listening', '    the program alone, to its automation server listening'],
    ['session', '    then the driver, to its session and the navigation'],
    ['pagePaint', '  from the navigation to the first paint'],
    ['pageAnswer', '  from the navigation to the first bridge answer'],
    ['pageCall', '    of which the page, up to its first call'],
    ['callAnswer', '    then the host, answering that call'],
    ['ownPaint', 'the program\'s own parts (to listening, and from the navigation), to the first paint'],
    ['ownAnswer', 'the program\'s own parts, to the first bridge answer'],
  ]) {
    const [ours, bare] = [median(of('app', what)), median(of('bare', what))];
    const turns = median(results.app.map((r, turn) => r[what] - results.bare[turn][what]));
    row(name, `${ms(ours)} (${signed(ours - bare)} beside the bare window; ${signed(turns)} as the median of each turn's difference)`, `bare WebKitGTK window: ${ms(bare)}`, `${(ours / bare).toFixed(2)}x`);
  }
}

// ---------------------------------------------------------------------------
// The JavaScript "/" loads at start.

const IDENTITY_LIBRARY_MARK = 'msal.js.browser';

async function benchScript(standins) {
  const window = await startWindow({ standins });
  try {
    await window.navigate(HOME);
    await window.waitFor('return document.body && document.body.innerText.includes("Sign In with Azure AD");', { what: 'the sign-in card' });
    // Whatever the page loads by itself after its first render, too.
    await window.executeAsync('setTimeout(arguments[arguments.length - 1], 1500);');
    // The window keeps no resource timings for its own scheme, so the
    // scripts are those of the document: all but the ones marked nomodule,
    // which a browser that runs modules neither fetches nor runs (the
    // framework's polyfills for older browsers). Those are counted apart.
    const [paths, unloaded] = await window.execute(`
      const names = performance.getEntriesByType('resource').map((e) => e.name);
      const skipped = [];
      for (const s of document.scripts) if (s.src) (s.noModule ? skipped : names).push(s.src);
      const js = (list) => [...new Set(list.map((n) => new URL(n).pathname).filter((p) => p.endsWith('.js')))];
      return [js(names), js(skipped)];`);
    let raw = 0;
    let packed = 0;
    let identity = 0;
    for (const path of paths) {
      const bytes = readFileSync(join(EXPORT, decodeURIComponent(path)));
      raw += bytes.length;
      packed += brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length } }).length;
      if (bytes.includes(IDENTITY_LIBRARY_MARK)) identity += bytes.length;
    }
    const kB = (n) => `${(n / 1000).toFixed(1)} kB`;
    row('JavaScript loaded at start by "/"', `${kB(raw)} (${kB(packed)} packed), ${paths.length} files`, 'target: 700 kB');
    row('  of which the identity library', identity === 0 ? 'not loaded' : kB(identity));
    const notLoaded = unloaded.reduce((sum, path) => sum + statSync(join(EXPORT, decodeURIComponent(path))).size, 0);
    row('  nomodule scripts in the page, not loaded', `${kB(notLoaded)}, ${unloaded.length} files`);
  } finally {
    await window.close();
  }
}

// ---------------------------------------------------------------------------
// The viewer on a report of 500 issues.

const MESSAGES = ['Missing element: icon', 'Color mismatch in the label', 'Size difference of the card', 'Position shift of the row', 'Spacing gap'];
const TYPES = { missing_element: 100, color_mismatch: 100, size_difference: 100, position_shift: 100, spacing: 100 };

function reportOf(count, width, height) {
  const corrections = [];
  for (let i = 0; i < count; ++i) {
    const x = (i * 37) % (width - 80);
    const y = (i * 53) % (height - 40);
    corrections.push({
      id: i + 1,
      message: `${MESSAGES[i % MESSAGES.length]} ${i + 1}`,
      region: { x, y, width: 40 + (i % 5) * 8, height: 20 + (i % 3) * 6 },
      position_percent: { x: (100 * x) / width, y: (100 * y) / height },
      text_content: i % 2 ? `Label ${i + 1}` : null,
      colors: { target: '#1e293b', current: '#334155' },
      css_properties: { 'font-size': '16px', color: '#333' },
      css_changes: { 'font-size': '18px' },
      suggested_fixes: [`Fix issue ${i + 1}`],
    });
  }
  return {
    summary: { similarity_percentage: 81.5, diff_percentage: 18.5, diff_regions_count: count, diff_types: TYPES, image1_size: { width, height } },
    corrections,
  };
}

const DETAILS_BUTTON = `[...document.querySelectorAll("button")].find((b) => b.innerText.includes("See details"))`;

// The end of a page row's time, in the page: a check that runs in every
// animation frame until it answers a value; the row's time is from its start
// to the paint of that frame, which draws what the check saw (a frame's
// rendering follows its animation frame callbacks, and a task posted from
// one runs after that paint). Left in window.__qvBench: that time, the
// value, and the time to the frame's start, where the rows of earlier runs
// ended (before the frame's paint).
const UNTIL_PAINTED = `
  const untilPainted = (start, check) => {
    const frame = () => {
      const value = check();
      if (value === undefined) return requestAnimationFrame(frame);
      const seen = performance.now() - start;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { window.__qvBench = [performance.now() - start, value, seen]; };
      channel.port2.postMessage(null);
    };
    requestAnimationFrame(frame);
  };`;

// Clicks "See details" and waits until the frame that shows the count with
// the error map loaded and every box drawn is painted; answers the time from
// the click to that paint, and the error map's address.
const OPEN_VIEWER = `
  ${UNTIL_PAINTED}
  const [count] = arguments;
  window.__qvBench = null;
  const start = performance.now();
  ${DETAILS_BUTTON}.click();
  untilPainted(start, () => {
    const shown = document.querySelector('[data-testid=issue-count]');
    const image = document.querySelector('[data-testid=analysis-viewer] [data-testid=image-area] img');
    if (shown && shown.textContent === count + ' issues detected' && image && image.complete && image.naturalWidth > 0 &&
        document.querySelectorAll('[data-issue-box]').length === count) {
      return image.getAttribute('src');
    }
  });
  return null;`;

const CLOSE_VIEWER = `
  const done = arguments[arguments.length - 1];
  [...document.querySelectorAll('[role=dialog] button')].find((b) => b.innerText.trim() === 'Close').click();
  const check = () => (document.querySelector('[role=dialog]') ? requestAnimationFrame(check) : done(true));
  check();`;

// The report read as the dashboard reads it (through the bridge, then
// parsed) and the image loaded by the web view, one after the other.
const READ_REPORT_AND_IMAGE = `
  const done = arguments[arguments.length - 1];
  const [imageUrl, reportName] = arguments;
  const url = new URL(imageUrl);
  const path = decodeURIComponent(url.pathname).slice(1);
  const container = path.slice(0, path.indexOf('/'));
  const start = performance.now();
  window.__QUORVEND__.invoke('fetch_azure_blob_content', { args: {
    storage_account: url.hostname.split('.')[0],
    container_name: container,
    blob_name: path.slice(container.length + 1, path.lastIndexOf('/') + 1) + reportName,
    sas_token: url.search.slice(1),
  } })
    .then((text) => {
      JSON.parse(text);
      // As the viewer's image element reads it (the blob service sends no
      // CORS headers, so a fetch of it would be refused).
      return new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => resolve(image.naturalWidth);
        image.onerror = () => reject('the image did not load');
        image.src = imageUrl;
      });
    })
    .then((width) => done([performance.now() - start, width]), (error) => done([-1, String(error)]));`;

async function signedInWindow(standins) {
  const window = await startWindow({ standins });
  await window.navigate(HOME);
  await window.waitFor('return document.body && document.body.innerText.includes("Sign In with Azure AD");', { what: 'the sign-in card' });
  await window.click('button');
  return window;
}

async function benchViewer(standins) {
  const { control } = standins.backend;
  const folder = `${control.userFolder('alice')}cmp_500/`;
  const report = 'chrome_capture_errors_report.json';
  await control.seed([
    { container: 'comparisons-done', name: `${folder}${report}`, json: reportOf(ISSUES, 1440, 1024) },
    { container: 'comparisons-done', name: `${folder}chrome_capture_error_map.png`, png: { width: 1440, height: 1024 } },
  ]);
  const window = await signedInWindow(standins);
  try {
    await window.waitFor(`return !!${DETAILS_BUTTON};`, { timeoutMs: 30000, what: 'the seeded project' });
    // One unmeasured open: the image's first read, the viewer's first render.
    const [, imageUrl] = await timedInPage(window, OPEN_VIEWER, 'the viewer', ISSUES);
    await window.executeAsync(CLOSE_VIEWER);
    const viewer = [];
    const viewerSeen = [];
    const reads = [];
    for (let run = 0; run < RUNS; ++run) {
      const [took, , seen] = await timedInPage(window, OPEN_VIEWER, 'the viewer', ISSUES);
      viewer.push(took);
      viewerSeen.push(seen);
      await window.executeAsync(CLOSE_VIEWER);
      const [read, detail] = await window.executeAsync(READ_REPORT_AND_IMAGE, imageUrl, report);
      if (read < 0) throw new Error(`reading the report and image failed: ${detail}`);
      reads.push(read);
    }
    ratioRow(`viewer, "See details" to "${ISSUES} issues detected" with the error map and its boxes, painted`, viewer, 'the read of the report and image', reads);
    ratioRow('  to the start of the frame that draws it (the end of earlier runs\' row)', viewerSeen, 'the same read', reads);
  } finally {
    await window.invoke('sign_out').catch(() => {});
    await window.close();
  }
}

// ---------------------------------------------------------------------------
// The capture gallery over 1,000 captures.

const buttonWith = (text) => `[...document.querySelectorAll("button")].find((b) => b.innerText.trim() === ${js(text)})`;

// Clicks the step footer's "Next" into the Capture step and waits until the
// frame in which the gallery lists ten captures, each with its measured
// size, is painted; answers the time and the first capture's address.
const OPEN_GALLERY = `
  ${UNTIL_PAINTED}
  window.__qvBench = null;
  const start = performance.now();
  ${buttonWith('Next')}.click();
  untilPainted(start, () => {
    const list = document.querySelector('ul[aria-label=Captures]');
    const items = list ? [...list.querySelectorAll('li')] : [];
    if (items.length === 10 && items.every((item) => / × /.test(item.innerText))) {
      return items[0].querySelector('img').getAttribute('src');
    }
  });
  return null;`;

// Starts `script` in the page and waits for the answer it leaves in a page
// global: the time is taken by the page itself, however long the wait.
async function timedInPage(window, script, what, ...args) {
  await window.execute(script, ...args);
  return window.waitFor('return window.__qvBench;', { timeoutMs: 120000, intervalMs: 50, what });
}

const BACK_TO_EXTRACT = `
  window.__qvBench = null;
  document.querySelector('button[aria-label="Previous step"]').click();
  const check = () => (document.querySelector('ul[aria-label=Captures]') ? requestAnimationFrame(check) : (window.__qvBench = true));
  check();
  return null;`;

// The listing alone, as the gallery asks for it, with the token of the
// listed captures' addresses.
const LIST_CAPTURES = `
  const done = arguments[arguments.length - 1];
  const url = new URL(arguments[0]);
  const start = performance.now();
  window.__QUORVEND__.invoke('list_blobs_detailed', { args: {
    storage_account: url.hostname.split('.')[0],
    container_name: 'web-extracts',
    sas_token: url.search.slice(1),
  } }).then((entries) => done([performance.now() - start, entries.length]), (error) => done([-1, String(error)]));`;

async function benchGallery(standins) {
  const { control } = standins.backend;
  const folder = control.userFolder('alice');
  const old = [];
  for (let i = 0; i < CAPTURES - 10; ++i) old.push({ container: 'web-extracts', name: `${folder}capture_old_${i}.png`, png: { width: 16, height: 12, seed: i } });
  await control.seed(old);
  // The newest ten a second and more after the rest (the emulator keeps
  // times to the second), each a capture of a page's size.
  await new Promise((r) => setTimeout(r, 1100));
  const recent = [];
  for (let i = 0; i < 10; ++i) recent.push({ container: 'web-extracts', name: `${folder}capture_new_${i}.png`, png: { width: 1512, height: 1800, seed: i } });
  await control.seed(recent);

  const window = await signedInWindow(standins);
  try {
    await window.waitFor(`return !!${buttonWith('New Comparison')};`, { timeoutMs: 30000, what: 'the dashboard' });
    await window.execute(`${buttonWith('New Comparison')}.click(); return null;`);
    await window.waitFor(`return !!${buttonWith('Next')};`, { timeoutMs: 60000, what: 'the Extract step' });
    // One unmeasured visit: the images' first read.
    const [, imageUrl] = await timedInPage(window, OPEN_GALLERY, 'the gallery');
    await timedInPage(window, BACK_TO_EXTRACT, 'the Extract step');
    const gallery = [];
    const gallerySeen = [];
    const listings = [];
    for (let run = 0; run < RUNS; ++run) {
      const [took, , seen] = await timedInPage(window, OPEN_GALLERY, 'the gallery');
      gallery.push(took);
      gallerySeen.push(seen);
      await timedInPage(window, BACK_TO_EXTRACT, 'the Extract step');
      const [listed, detail] = await window.executeAsync(LIST_CAPTURES, imageUrl);
      if (listed < 0) throw new Error(`the listing failed: ${detail}`);
      if (detail !== CAPTURES) throw new Error(`the listing has ${detail} captures, not ${CAPTURES}`);
      listings.push(listed);
    }
    ratioRow(`capture gallery over ${CAPTURES} captures, to its newest 10 listed and measured, painted`, gallery, 'the listing alone', listings);
    ratioRow('  to the start of the frame that draws it', gallerySeen, 'the same listing', listings);
  } finally {
    await window.invoke('sign_out').catch(() => {});
    await window.close();
  }
}

// ---------------------------------------------------------------------------

const standins = await startStandIns({ user: 'alice' });
const started = Date.now();
console.log(`Page benchmark: ${RUNS} turns per row; load average ${loadavg().map((n) => n.toFixed(2)).join(' ')}`);
try {
  await standins.backend.control.clearFolder('alice');
  if (ONLY.includes('startup')) await benchStartup(standins);
  if (ONLY.includes('script')) await benchScript(standins);
  if (ONLY.includes('viewer')) await benchViewer(standins);
  if (ONLY.includes('gallery')) await benchGallery(standins);
} finally {
  await standins.backend.control.clearFolder('alice').catch(() => {});
  await standins.stop();
}
console.log(`Load average after ${((Date.now() - started) / 1000).toFixed(0)} s: ${loadavg().map((n) => n.toFixed(2)).join(' ')}`);
if (process.env.QV_BENCH_TABLE) {
  console.log('\n| path | ours | reference | ratio |\n|---|---|---|---|');
  for (const r of rows) console.log(`| ${r.path} | ${r.ours} | ${r.reference ?? ''} | ${r.ratio ?? ''} |`);
}
