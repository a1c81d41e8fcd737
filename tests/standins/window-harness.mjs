// The window harness: the real app window (build/quorvend-road) driven
// through WebKitWebDriver with plain W3C WebDriver calls.
//
//   const standins = await startStandIns();
//   const window = await startWindow({ standins });
//   await window.navigate('quorvend://localhost/');
//   await window.invoke('is_authenticated');        // through the real bridge
//   window.output();                                // the app's stdout and stderr
//   window.consoleLines();                          // the page console
//   await window.close();
//
// The driver, and so the app it starts, runs with the road environment
// (standins.env: settings, proxy, CA file, the xdg-open stand-in first on
// PATH) and a private XDG_RUNTIME_DIR, data and cache folder, so a window
// is never taken for a second launch of another one and keeps no web storage
// from another. The session trusts the test server certificate for each test
// host (the only way the web view takes it). The xdg-open stand-in hands
// sign-in redirects to the app as a second launch (QV_BROWSER_HANDOVER_APP).
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildExecutable, freeLoopbackPort, requireService } from './test-services.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const MAX_OUTPUT = 4 * 1024 * 1024;
const WEBDRIVER = '/usr/bin/WebKitWebDriver';

// Wraps console methods of the current document; lines wait in a page
// global until the harness reads them. Set again after each navigation.
const CONSOLE_HOOK = `
  if (!window.__qvConsoleLines) {
    const lines = [];
    Object.defineProperty(window, '__qvConsoleLines', { value: lines, enumerable: false });
    const text = (value) => {
      if (typeof value === 'string') return value;
      if (value instanceof Error) return value.name + ': ' + value.message;
      try { return JSON.stringify(value); } catch { return String(value); }
    };
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
      const original = console[level].bind(console);
      console[level] = (...args) => {
        lines.push({ level, text: args.map(text).join(' ') });
        original(...args);
      };
    }
    window.addEventListener('error', (event) => lines.push({ level: 'error', text: String(event.message) }));
    window.addEventListener('unhandledrejection', (event) => lines.push({ level: 'error', text: 'Unhandled rejection: ' + text(event.reason) }));
  }
  return true;`;

// Reads the X CLIPBOARD with GTK: the web view writes it, and the page is
// refused reading it back.
const CLIPBOARD_SCRIPT = `
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
sys.stdout.write(text or "")
`;

const run = promisify(execFile);

class WebDriverError extends Error {}

// The processes `pid` started, and theirs (the driver's: the app and its
// web processes), from /proc.
function descendantsOf(pid) {
  const found = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text !== '') found.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // The process has ended: nothing to read.
  }
  return found.flatMap((child) => [child, ...descendantsOf(child)]);
}

// Waits until each process has ended, up to `limitMs`; ends the rest.
async function awaitEnd(pids, limitMs) {
  const deadline = Date.now() + limitMs;
  let alive = pids;
  while (alive.length > 0 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    alive = alive.filter((pid) => existsSync(`/proc/${pid}`));
  }
  for (const pid of alive) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Ended meanwhile.
    }
  }
}

// How long a window may take to start at the most. The start ends on states:
// the driver answering, the session created, or the driver or the app it
// started ending (WebKitWebDriver retries its connection to the app for as
// long as the app runs, and never answers once the app is gone: a wait on
// the clock alone took an app that ended at start for a slow one). The limit
// only ends a start that hangs: a session starts in under a second on an idle
// machine and in 2 to 4 s at a load average of 40.
export const WINDOW_START_LIMIT_MS = 600000;

// The process `pid` is gone or a zombie.
function ended(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return /^[ZX]/.test(stat.slice(stat.lastIndexOf(')') + 2));
  } catch {
    return true;
  }
}

export async function startWindow({ standins, binary = buildExecutable('quorvend-road'), env = {}, handover = true, sessionLimitMs = WINDOW_START_LIMIT_MS } = {}) {
  if (!standins) throw new Error('startWindow needs the stand-ins (startStandIns()) for its environment');
  requireService('DISPLAY', 'The test display (Xvfb)');
  requireService('DBUS_SESSION_BUS_ADDRESS', 'The private session bus with gnome-keyring');
  const home = mkdtempSync(join(process.env.QV_TEST_RUN_DIR || tmpdir(), 'window-'));
  const runtimeDir = join(home, 'runtime');
  mkdirSync(runtimeDir);
  chmodSync(runtimeDir, 0o700);
  const port = await freeLoopbackPort();
  const base = `http://127.0.0.1:${port}`;

  let output = '';
  const collect = (chunk) => {
    output = (output + chunk).slice(-MAX_OUTPUT);
  };
  const appEnv = {
    ...process.env,
    ...standins.env,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    NO_AT_BRIDGE: '1',
    ...(handover ? { QV_BROWSER_HANDOVER_APP: binary } : {}),
    ...env,
  };
  const driver = spawn(WEBDRIVER, [`--port=${port}`], { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  driver.stdout.on('data', collect);
  driver.stderr.on('data', collect);
  const driverExit = new Promise((resolveExit) => driver.once('exit', resolveExit));
  let driverEnded = false;
  driverExit.then(() => {
    driverEnded = true;
  });

  async function http(method, path, body, limitMs = 120000, stop = undefined) {
    const limit = AbortSignal.timeout(limitMs);
    const answer = await fetch(`${base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: stop === undefined ? limit : AbortSignal.any([limit, stop]),
    });
    const reply = await answer.json().catch(() => null);
    if (!answer.ok || reply === null) {
      const error = reply?.value?.error ?? `HTTP ${answer.status}`;
      throw new WebDriverError(`WebDriver ${method} ${path}: ${error}: ${reply?.value?.message ?? ''}`.trim());
    }
    return reply.value;
  }

  // Ends the driver and waits for the app it started and the app's web
  // processes, so none outlives the test (or the display it runs on).
  async function stopDriver() {
    const started = descendantsOf(driver.pid);
    if (!driverEnded) driver.kill('SIGTERM');
    const timer = setTimeout(() => driver.kill('SIGKILL'), 5000);
    await driverExit;
    clearTimeout(timer);
    await awaitEnd(started, 10000);
    rmSync(home, { recursive: true, force: true });
  }

  let session;
  // Watches the driver and the app it starts (its child) while the session
  // starts: either ending aborts the wait at once.
  const gone = new AbortController();
  let app = null;
  const watch = setInterval(() => {
    if (driverEnded) gone.abort(new Error('WebKitWebDriver ended'));
    else if (app === null) app = descendantsOf(driver.pid)[0] ?? null;
    else if (ended(app)) gone.abort(new Error('the app ended before its session started'));
  }, 100);
  try {
    const deadline = Date.now() + sessionLimitMs;
    for (;;) {
      if (driverEnded) throw new Error(`WebKitWebDriver ended at start: ${output.slice(-2000)}`);
      try {
        await http('GET', '/status', undefined, 2000);
        break;
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer on port ${port}: ${output.slice(-2000)}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    const created = await http(
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            browserName: 'quorvend',
            'webkitgtk:browserOptions': {
              binary,
              args: ['--automation'],
              certificates: standins.webviewCertificates(),
            },
          },
        },
      },
      Math.max(deadline - Date.now(), 1000),
      gone.signal,
    ).catch((error) => {
      throw gone.signal.aborted ? gone.signal.reason : error;
    });
    session = `/session/${created.sessionId}`;
  } catch (error) {
    await stopDriver();
    throw new Error(`the app window did not start: ${error.message}\n${output.slice(-2000)}`);
  } finally {
    clearInterval(watch);
  }

  const consoleLines = [];
  const call = (method, path, body, limitMs) => http(method, `${session}${path}`, body, limitMs);

  const window = {
    // The WebDriver session's address (http://127.0.0.1:PORT/session/ID),
    // for driving the window by hand.
    sessionUrl: `${base}${session}`,
    // The app's standard output and error (and the driver's), so far.
    output() {
      return output;
    },
    // Runs `script` (a function body) in the page; answers its return value.
    execute(script, ...args) {
      return call('POST', '/execute/sync', { script, args });
    },
    // Runs `script` with a callback as its last argument; answers what it
    // is called with.
    executeAsync(script, ...args) {
      return call('POST', '/execute/async', { script, args });
    },
    // Reads the hooked console of the current document; answers every line
    // read so far (of every document the harness saw).
    async consoleLines() {
      try {
        const lines = await window.execute('return window.__qvConsoleLines ? window.__qvConsoleLines.splice(0) : [];');
        consoleLines.push(...lines);
      } catch (error) {
        if (!(error instanceof WebDriverError)) throw error;
      }
      return [...consoleLines];
    },
    // Sets the console hook in the current document (navigate does it; call
    // it after the page moved to another document by itself).
    hookConsole() {
      return window.execute(CONSOLE_HOOK);
    },
    async navigate(url) {
      await window.consoleLines();
      await call('POST', '/url', { url });
      await window.hookConsole();
    },
    url() {
      return call('GET', '/url');
    },
    // The window's handle; fails once the window has closed. It reads no
    // page and leaves an open alert alone.
    handle() {
      return call('GET', '/window');
    },
    // A host command through the page's real bridge: { ok, value } or
    // { ok: false, error } with the host's text.
    invoke(command, args = {}) {
      return window.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__QUORVEND__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error) }));`,
        command,
        args,
      );
    },
    // Polls `script` (a function body) until it returns a truthy value.
    async waitFor(script, { timeoutMs = 30000, intervalMs = 100, what = script } = {}) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const value = await window.execute(script).catch((error) => {
          if (error instanceof WebDriverError) return null;
          throw error;
        });
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for: ${what}`);
        await new Promise((r) => setTimeout(r, intervalMs));
      }
    },
    async find(css) {
      const found = await call('POST', '/element', { using: 'css selector', value: css });
      return found[ELEMENT];
    },
    async click(css) {
      await call('POST', `/element/${await window.find(css)}/click`, {});
    },
    async text(css) {
      return call('GET', `/element/${await window.find(css)}/text`);
    },
    // Element send keys: types into a field, or gives a file input a path.
    async type(css, text) {
      await call('POST', `/element/${await window.find(css)}/value`, { text });
    },
    // The text on the X CLIPBOARD of the window's display.
    async clipboardText() {
      const { stdout } = await run('/usr/bin/python3', ['-c', CLIPBOARD_SCRIPT], {
        env: { ...process.env, NO_AT_BRIDGE: '1', PYTHONIOENCODING: 'utf-8' },
        timeout: 15000,
        maxBuffer: MAX_OUTPUT,
      });
      return stdout;
    },
    // A second launch of the app with `url` (as the system browser starts
    // it with a redirect): answers once that launch has ended.
    async handOver(url) {
      await run(binary, [url], { env: appEnv, timeout: 30000 });
    },
    alertText() {
      return call('GET', '/alert/text');
    },
    acceptAlert() {
      return call('POST', '/alert/accept', {});
    },
    // Ends the session (the app closes its window and ends) and the driver.
    async close() {
      await window.consoleLines().catch(() => {});
      const app = descendantsOf(driver.pid);
      await call('DELETE', '', undefined, 15000).catch(() => {});
      await awaitEnd(app, 10000);
      await stopDriver();
    },
  };
  return window;
}
