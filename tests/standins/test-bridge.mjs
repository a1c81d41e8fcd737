// The test bridge: page code calls the real host commands through the real
// command driver (build/quorvend-invoke: the host's dispatcher, keychain and
// settings), never a re-implementation of them in JavaScript.
//
//   const bridge = await startTestBridge({ env: standins.env });
//   // Chromium (playwright-core): window.__QUORVEND__ in every document
//   const page = await attachToChromium(context, bridge);
//   await page.emit(tab, 'oauth-callback', redirectUrl);
//   // Vitest: window.__QUORVEND__ set directly
//   const host = installOnWindow(bridge);  ...  host.emit('oauth-callback', url);
//   bridge.calls   // [{ command, args: { clientId: '[redacted]', … }, outcome }]
//   await bridge.close();
//
// One driver process per bridge, so state the host keeps in its process (the
// pending sign-in) lasts across calls and documents as it does in the app.
// `window.__QUORVEND__` has `invoke`, `listen` and `unlisten` as the host's
// page script has them: invoke answers the value or rejects with the error
// text (Uint8Array arguments and the `bytesAnswer` option included);
// listeners get { event, id, payload }. Events come from the test
// (`emit`), as the host would send them.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { buildExecutable } from './test-services.mjs';

const REDACTED = '[redacted]';

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// `env` is laid over this process's environment (the test services' bus,
// HOME and XDG folders); `onCall(command, args)` sees every call with its
// values, in this process only. Each call is answered within `callLimitMs`.
export async function startTestBridge({ env = {}, driver, onCall, callLimitMs = 60000 } = {}) {
  const program = driver ?? buildExecutable('quorvend-invoke');
  const child = spawn(program, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  const pending = new Map();
  const calls = [];
  const driverEvents = [];
  let standardError = '';
  let nextId = 1;
  let ended = null;

  child.stderr.on('data', (chunk) => {
    standardError = (standardError + chunk).slice(-20000);
  });
  const exited = new Promise((resolveExit) => {
    child.once('exit', (code, signal) => {
      ended = signal ?? `status ${code}`;
      for (const { reject, timer, command } of pending.values()) {
        clearTimeout(timer);
        reject(`quorvend-invoke ended (${ended}) before answering ${command}: ${standardError.trim().slice(-500)}`);
      }
      pending.clear();
      resolveExit();
    });
  });
  await new Promise((resolveSpawn, reject) => {
    child.once('spawn', resolveSpawn);
    child.once('error', reject);
  });

  createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.event !== undefined) {
      driverEvents.push(message);
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    clearTimeout(call.timer);
    call.record.outcome = 'err' in message ? 'error' : 'ok';
    if ('err' in message) call.reject(message.err);
    else call.resolve(message.ok);
  });

  const bridge = {
    // Runs one host command; rejects with the host's error text (a string).
    invoke(command, args = {}) {
      if (ended) return Promise.reject(`quorvend-invoke has ended (${ended})`);
      const record = {
        command: String(command),
        args: Object.fromEntries(Object.keys(args ?? {}).map((key) => [key, REDACTED])),
        outcome: 'pending',
      };
      calls.push(record);
      onCall?.(record.command, args);
      const id = nextId++;
      let line;
      try {
        line = JSON.stringify({ id, cmd: record.command, args });
      } catch (error) {
        record.outcome = 'error';
        return Promise.reject(errorText(error));
      }
      return new Promise((resolveCall, reject) => {
        const timer = setTimeout(() => {
          pending.delete(id);
          record.outcome = 'timed out';
          reject(`quorvend-invoke gave no answer to ${record.command} within ${callLimitMs} ms`);
        }, callLimitMs);
        pending.set(id, { resolve: resolveCall, reject, timer, record, command: record.command });
        child.stdin.write(`${line}\n`);
      });
    },
    // Every call so far: the command, its argument keys with the values
    // redacted, and whether it answered ('ok', 'error', 'pending').
    get calls() {
      return calls.map((c) => ({ ...c, args: { ...c.args } }));
    },
    // Calls of one command.
    callsOf(command) {
      return bridge.calls.filter((c) => c.command === command);
    },
    // Events the driver printed (the host's own pushes, if any).
    get driverEvents() {
      return [...driverEvents];
    },
    get standardError() {
      return standardError;
    },
    // Ends the driver's input; it finishes what is outstanding and exits.
    async close({ limitMs = 20000 } = {}) {
      if (!ended) child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
      await exited;
      clearTimeout(timer);
    },
  };
  return bridge;
}

// The page side is the host's own page script (src/app/page_script.js), run
// over a transport of this bridge's own: the same file with its launch values
// put in the same place, a stand-in for the host's message handler
// (window.webkit.messageHandlers.quorvend) and one for its byte channel
// (fetch of the channel's address). The script reaches only these stand-ins:
// it runs with them as its `window`.
const PAGE_SCRIPT_PATH = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'app', 'page_script.js');
const LAUNCH_PLACEHOLDER = "/* launch values */ { key: '', channelUrl: '', placeDepth: 0 }";
// As the host has them (app_rules/bridge_message.h).
const CHANNEL_URL = 'quorvend://localhost/__quorvend__/invoke';
const PLACE_DEPTH = 8;

let pageScriptText = null;

function pageScriptSource(key) {
  pageScriptText ??= readFileSync(PAGE_SCRIPT_PATH, 'utf8');
  const at = pageScriptText.indexOf(LAUNCH_PLACEHOLDER);
  if (at < 0 || pageScriptText.indexOf(LAUNCH_PLACEHOLDER, at + 1) >= 0)
    throw new Error(`${PAGE_SCRIPT_PATH} must hold its launch values placeholder exactly once`);
  const launch = JSON.stringify({ key, channelUrl: CHANNEL_URL, placeDepth: PLACE_DEPTH });
  return pageScriptText.slice(0, at) + launch + pageScriptText.slice(at + LAUNCH_PLACEHOLDER.length);
}

// The stand-ins the page script runs over, made by one factory for both
// forms (its source is put into Chromium's documents as it stands).
// `transport` answers { ok, value } or { ok: false, error } for
// { op: 'invoke', cmd, args }. `wrap` turns the script's object into the one
// the page sees: the same functions, with __deliver answering how many
// listeners got the event and __listenerCount for the tests.
function pageHarness(transport, key, channelUrl) {
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const text = (error) =>
    typeof error === 'string' ? error : error && typeof error.message === 'string' ? error.message : String(error);
  // The host's listener table: handler id -> event, as the listen and
  // unlisten calls leave it.
  const listening = new Map();
  let host = null;

  function read(message) {
    const call = parse(message);
    if (call === null || typeof call !== 'object' || call.key !== key) throw 'the test bridge refused a call without its key';
    if (call.cmd === 'plugin:event|listen') listening.set(call.args.handler, String(call.args.event));
    else if (call.cmd === 'plugin:event|unlisten') listening.delete(call.args.eventId);
    return call;
  }

  function answer(call) {
    if (call.cmd === 'plugin:event|listen' || call.cmd === 'plugin:event|unlisten')
      return Promise.resolve({ ok: true, value: null });
    return Promise.resolve(transport({ op: 'invoke', cmd: call.cmd, args: call.args })).then(
      (reply) => reply,
      (error) => ({ ok: false, error: text(error) }),
    );
  }

  const answerText = (reply) => stringify(reply.ok ? [true, reply.value === undefined ? null : reply.value] : [false, reply.error]);

  // The host reads each place's bytes as an array of their numbers; so does
  // the driver underneath.
  function withBytes(call, body, start) {
    let offset = start;
    for (const place of call.bytes) {
      const numbers = Array.from(body.subarray(offset, offset + place.length));
      offset += place.length;
      if (place.at.length === 0) {
        call.args = numbers;
        continue;
      }
      let holder = call.args;
      for (let i = 0; i < place.at.length - 1; ++i) holder = holder[place.at[i]];
      holder[place.at[place.at.length - 1]] = numbers;
    }
    return call;
  }

  function response(type, payload) {
    return {
      ok: true,
      headers: { get: (name) => (String(name).toLowerCase() === 'content-type' ? type : null) },
      text: () => Promise.resolve(typeof payload === 'string' ? payload : ''),
      arrayBuffer: () => Promise.resolve(payload.buffer),
    };
  }

  const channel = {
    postMessage(message) {
      let call;
      try {
        call = read(message);
      } catch (error) {
        return Promise.reject(text(error));
      }
      answer(call).then((reply) => host.__answer(call.id, answerText(reply)));
      return Promise.resolve(null);
    },
  };

  function fetchChannel(url, init) {
    if (String(url) !== channelUrl) return Promise.reject(new TypeError(`the test bridge fetches only ${channelUrl}`));
    const body = init.body;
    const end = body.indexOf(10);
    let call;
    try {
      call = read(new TextDecoder().decode(body.subarray(0, end)));
      if (Array.isArray(call.bytes)) withBytes(call, body, end + 1);
    } catch (error) {
      return Promise.resolve({ ...response('text/plain; charset=utf-8', text(error)), ok: false });
    }
    return answer(call).then((reply) => {
      if (call.bytesAnswer === true && reply.ok && Array.isArray(reply.value))
        return response('application/octet-stream', Uint8Array.from(reply.value));
      return response('application/json', answerText(reply));
    });
  }

  function listenerCount(event) {
    let count = 0;
    for (const name of listening.values()) if (name === event) count += 1;
    return count;
  }

  return {
    window: { webkit: { messageHandlers: { quorvend: channel } }, fetch: fetchChannel },
    wrap(scriptObject) {
      host = scriptObject;
      return Object.freeze({
        invoke: host.invoke,
        listen: host.listen,
        unlisten: host.unlisten,
        __deliver(event, payloadText) {
          const count = listenerCount(event);
          host.__deliver(event, payloadText);
          return count;
        },
        __answer: host.__answer,
        __listenerCount: listenerCount,
      });
    },
  };
}

function answerOf(bridge, request) {
  if (request.op !== 'invoke') return Promise.resolve({ ok: true });
  return bridge.invoke(request.cmd, request.args).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: errorText(error) }),
  );
}

const BINDING = '__quorvendTestBridge';

// Puts window.__QUORVEND__ into every document of a Playwright page or
// browser context, backed by page.exposeBinding. Answers helpers that act
// on one page (a Playwright Page).
export async function attachToChromium(target, bridge) {
  await target.exposeBinding(BINDING, (_source, request) => answerOf(bridge, request));
  const key = randomBytes(32).toString('hex');
  await target.addInitScript(
    `(() => {
      if (window.__QUORVEND__) return;
      const transport = window.${BINDING};
      if (typeof transport !== 'function') return;
      const harness = (${pageHarness.toString()})(transport, ${JSON.stringify(key)}, ${JSON.stringify(CHANNEL_URL)});
      (function (window) {
${pageScriptSource(key)}
      })(harness.window);
      Object.defineProperty(window, '__QUORVEND__', {
        value: harness.wrap(harness.window.__QUORVEND__), writable: false, enumerable: false, configurable: false,
      });
    })();`,
  );
  return {
    // Raises a host event in the page's current document; answers how many
    // listeners got it.
    emit(page, event, payload) {
      return page.evaluate(([name, text]) => window.__QUORVEND__.__deliver(name, text), [event, JSON.stringify(payload)]);
    },
    listenerCount(page, event) {
      return page.evaluate((name) => window.__QUORVEND__.__listenerCount(name), event);
    },
    // Waits until the page's document listens for `event` (its providers
    // register their listeners after mount).
    async waitForListener(page, event, { count = 1, timeoutMs = 30000 } = {}) {
      await page.waitForFunction(
        ([name, wanted]) => window.__QUORVEND__ && window.__QUORVEND__.__listenerCount(name) >= wanted,
        [event, count],
        { timeout: timeoutMs },
      );
    },
  };
}

// Vitest (happy-dom): window.__QUORVEND__ set directly on `target`.
export function installOnWindow(bridge, target = globalThis.window) {
  if (!target) throw new Error('installOnWindow needs a window (run the test in the happy-dom environment)');
  const key = randomBytes(32).toString('hex');
  const harness = pageHarness((request) => answerOf(bridge, request), key, CHANNEL_URL);
  new Function('window', pageScriptSource(key))(harness.window);
  const host = harness.wrap(harness.window.__QUORVEND__);
  Object.defineProperty(target, '__QUORVEND__', { value: host, writable: false, enumerable: false, configurable: true });
  return {
    emit(event, payload) {
      return host.__deliver(event, JSON.stringify(payload));
    },
    listenerCount(event) {
      return host.__listenerCount(event);
    },
    uninstall() {
      delete target.__QUORVEND__;
    },
  };
}
