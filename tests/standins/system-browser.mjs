// The system-browser stand-in, run as `xdg-open <url>` from tests/standins/bin
// (first on the app's PATH; the host starts it with posix_spawnp, which
// searches the app's own PATH).
//
// A sign-in URL (https://<QUORVEND_IDENTITY_SIGNIN_HOST>/…/oauth2/v2.0/authorize)
// is fetched through the routing proxy as a browser would, and the answer's
// redirect (its Location) is handed on:
//   QV_BROWSER_HANDOVER_APP=<app executable>: starts the app with it, the
//     real second-launch hand-over to the running instance;
//   QV_BROWSER_POST_URL=<url>: posts it there (the harness of a page test).
// Any other URL is only recorded. While the file QV_BROWSER_REFUSE_FILE
// exists it opens nothing and ends with status 3, as xdg-open does on a
// machine without a browser. Each URL goes to QV_BROWSER_LOG (one JSON
// line) without its query or fragment: the stand-in never logs a query.
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { requestThroughProxy } from './https-client.mjs';

const HANDOVER_LIMIT_MS = 30000;

// The URL without query and fragment, for logs.
export function withoutQuery(text) {
  try {
    const url = new URL(text);
    return `${url.protocol}//${url.host}${url.pathname}${url.search ? '?…' : ''}${url.hash ? '#…' : ''}`;
  } catch {
    return '(not a URL)';
  }
}

function record(entry) {
  const file = process.env.QV_BROWSER_LOG;
  if (file) appendFileSync(file, `${JSON.stringify({ time: new Date().toISOString(), ...entry })}\n`);
}

function isSignIn(url) {
  const host = process.env.QUORVEND_IDENTITY_SIGNIN_HOST;
  return Boolean(host) && url.protocol === 'https:' && url.hostname === host && url.pathname.endsWith('/oauth2/v2.0/authorize');
}

function handOverToApp(app, location) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(app, [location], { stdio: ['ignore', 'ignore', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => {
      errors = (errors + chunk).slice(-2000);
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), HANDOVER_LIMIT_MS);
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      if (code === 0) resolveRun();
      else reject(new Error(`the second launch ended with ${signal ?? `status ${code}`}: ${errors.trim()}`));
    });
  });
}

async function postToHarness(target, location) {
  const answer = await fetch(target, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ url: location }),
    signal: AbortSignal.timeout(10000),
  });
  if (!answer.ok) throw new Error(`the harness answered ${answer.status}`);
}

async function openSignIn(text) {
  const proxy = process.env.https_proxy || process.env.HTTPS_PROXY;
  if (!proxy) throw new Error('https_proxy is not set: the stand-in reaches the identity host through the routing proxy');
  const caFile = process.env.QUORVEND_CA_FILE;
  const answer = await requestThroughProxy(text, {
    proxy,
    ca: caFile ? readFileSync(caFile, 'utf8') : undefined,
    headers: { Accept: 'text/html', 'User-Agent': 'quorvend-system-browser-stand-in' },
  });
  const location = answer.headers.location;
  if (answer.status !== 302 || !location) {
    throw new Error(`the sign-in page answered ${answer.status} without a redirect (is a test user chosen?)`);
  }
  const app = process.env.QV_BROWSER_HANDOVER_APP;
  const post = process.env.QV_BROWSER_POST_URL;
  if (app) {
    await handOverToApp(app, location);
    return { action: 'handed-over', redirect: withoutQuery(location) };
  }
  if (post) {
    await postToHarness(post, location);
    return { action: 'posted', redirect: withoutQuery(location) };
  }
  throw new Error('nowhere to hand the redirect: set QV_BROWSER_HANDOVER_APP or QV_BROWSER_POST_URL');
}

export async function main(args) {
  const text = args[0];
  if (args.length !== 1 || typeof text !== 'string') {
    process.stderr.write('usage: xdg-open <url>\n');
    return 1;
  }
  const refuse = process.env.QV_BROWSER_REFUSE_FILE;
  if (refuse && existsSync(refuse)) {
    record({ url: withoutQuery(text), action: 'refused' });
    process.stderr.write('xdg-open: no method available for opening it\n');
    return 3;
  }
  let url = null;
  try {
    url = new URL(text);
  } catch {
    // Recorded as "(not a URL)" below.
  }
  if (!url || !isSignIn(url)) {
    record({ url: withoutQuery(text), action: 'recorded' });
    return 0;
  }
  try {
    const outcome = await openSignIn(text);
    record({ url: withoutQuery(text), ...outcome });
    return 0;
  } catch (error) {
    record({ url: withoutQuery(text), action: 'failed', reason: error.message });
    process.stderr.write(`xdg-open stand-in: ${withoutQuery(text)}: ${error.message}\n`);
    return 1;
  }
}
