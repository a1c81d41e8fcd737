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
import { createInterface } from 'node:readline';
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

// The page-side object, made by one factory for both forms. `transport`
// answers { ok, value } or { ok: false, error } for an invoke and settles
// for listen/unlisten notices.
function hostObjectSource() {
  return function makeHostObject(transport) {
    const listeners = new Map();
    let nextListener = 1;
    const text = (error) =>
      typeof error === 'string' ? error : error && typeof error.message === 'string' ? error.message : String(error);
    // As the host's page script has it: a Uint8Array reaches the host as
    // the bytes it holds (here the array of their numbers, which the host
    // reads as bytes too), and with `options.bytesAnswer` a byte answer
    // comes back as a Uint8Array.
    const bytesAsNumbers = (_key, value) => (value instanceof Uint8Array ? Array.from(value) : value);
    function invoke(cmd, args, options) {
      const bytesAnswer = !!(options && options.bytesAnswer === true);
      let message;
      try {
        message = JSON.parse(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }, bytesAsNumbers));
      } catch (error) {
        return Promise.reject(text(error));
      }
      return Promise.resolve(transport({ op: 'invoke', ...message })).then(
        (answer) => {
          if (!answer.ok) throw answer.error;
          return bytesAnswer && Array.isArray(answer.value) ? Uint8Array.from(answer.value) : answer.value;
        },
        (error) => {
          throw text(error);
        },
      );
    }
    function listen(event, handler) {
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      const name = String(event);
      const id = nextListener++;
      listeners.set(id, { event: name, handler });
      return Promise.resolve(transport({ op: 'listen', event: name, id })).then(
        () => id,
        (error) => {
          listeners.delete(id);
          throw text(error);
        },
      );
    }
    function unlisten(event, id) {
      listeners.delete(id);
      return Promise.resolve(transport({ op: 'unlisten', event: String(event), id })).then(() => undefined);
    }
    // Delivers an event as the host does (payload as JSON text); answers how
    // many listeners got it.
    function deliver(event, payloadText) {
      const payload = JSON.parse(payloadText);
      let count = 0;
      for (const [id, entry] of Array.from(listeners)) {
        if (entry.event !== event) continue;
        count += 1;
        try {
          entry.handler({ event, id, payload });
        } catch (error) {
          console.error(error);
        }
      }
      return count;
    }
    function listenerCount(event) {
      return Array.from(listeners.values()).filter((entry) => entry.event === event).length;
    }
    return Object.freeze({ invoke, listen, unlisten, __deliver: deliver, __listenerCount: listenerCount });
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
  await target.addInitScript(
    `(() => {
      if (window.__QUORVEND__) return;
      const transport = window.${BINDING};
      if (typeof transport !== 'function') return;
      const make = (${hostObjectSource().toString()});
      Object.defineProperty(window, '__QUORVEND__', {
        value: make(transport), writable: false, enumerable: false, configurable: false,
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
  const host = hostObjectSource()((request) => answerOf(bridge, request));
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
