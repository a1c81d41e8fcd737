// The page side of the bridge, window.__QUORVEND__ (see page_script.h).
// The host injects this file at document start into its own page only; the
// page tests run the same file over their own transport.
(function () {
  'use strict';
  // This launch's values. The host writes their JSON text in place of the
  // placeholder below (and only there) before it injects the script.
  const launch = /* launch values */ { key: '', channelUrl: '', placeDepth: 0 };
  if (window.__QUORVEND__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quorvend;
  if (!channel) return;
  // Taken now, before any page script runs, so later changes to the page's
  // globals do not reach the host's channel.
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const send = window.fetch.bind(window);
  const Bytes = Uint8Array;
  const encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  // Typed array methods called as functions: the page can replace what the
  // prototype holds, never these.
  const typedPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const callOf = Function.prototype.call;
  const lengthOf = callOf.bind(Object.getOwnPropertyDescriptor(typedPrototype, 'length').get);
  const setBytes = callOf.bind(typedPrototype.set);
  const isArray = Array.isArray;
  const isInteger = Number.isInteger;
  const same = Object.is;
  const keysOf = Object.keys;
  const assign = Object.assign;
  const prototypeOf = Object.getPrototypeOf;
  const plainPrototype = Object.prototype;
  // A call's answer comes back by its id: ids of this document are unlike
  // those of any other document the view shows, so a late answer meant for
  // an earlier one settles nothing here.
  const callPrefix = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('') + '-';
  // The key as JSON text. It goes into a message by string concatenation
  // only, after everything that can run page code (the page's toJSON and
  // getters, its prototypes' methods) is done: no object holding the key is
  // ever handed to a function the page could have replaced.
  const keyText = stringify(launch.key);
  const channelUrl = launch.channelUrl;
  // A Uint8Array, or an array of at least this many whole numbers 0-255,
  // crosses the byte channel as bytes: as text its numbers would be about
  // four times its size, and a text that large is slow to cross. The host
  // reads such an array as bytes either way, so nothing else changes.
  const BYTES_AT_LEAST = 65536;
  const PLACE_DEPTH = launch.placeDepth;
  const listeners = new Map();
  const calls = new Map();
  let nextId = 1;
  let nextCall = 1;

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function asBytes(value) {
    if (value instanceof Bytes) return value;
    if (!isArray(value) || value.length < BYTES_AT_LEAST) return null;
    const bytes = new Bytes(value.length);
    for (let i = 0; i < value.length; ++i) {
      const number = value[i];
      if (typeof number !== 'number' || !(number >= 0 && number <= 255) || !isInteger(number)) return null;
      bytes[i] = number;
    }
    return bytes;
  }

  // `value` with null at each place that holds bytes (copying only what
  // leads to one); the places and their bytes are added to the lists.
  // Objects JSON writes in its own way (toJSON, Dates, Maps) are left as
  // they are.
  function takeBytes(value, at, places, blocks) {
    const bytes = asBytes(value);
    if (bytes) {
      places.push({ at: at.slice(), length: bytes.length });
      blocks.push(bytes);
      return null;
    }
    if (at.length >= PLACE_DEPTH || value === null || typeof value !== 'object') return value;
    let copy = null;
    const visit = (name, item) => {
      at.push(name);
      const taken = takeBytes(item, at, places, blocks);
      at.pop();
      if (!same(taken, item)) {
        if (copy === null) copy = isArray(value) ? value.slice() : assign({}, value);
        copy[name] = taken;
      }
    };
    if (isArray(value)) {
      for (let i = 0; i < value.length; ++i) visit(i, value[i]);
    } else {
      const prototype = prototypeOf(value);
      if ((prototype !== plainPrototype && prototype !== null) || typeof value.toJSON === 'function') return value;
      for (const name of keysOf(value)) visit(name, value[name]);
    }
    return copy === null ? value : copy;
  }

  function settle(reply) {
    const answer = parse(reply);
    if (answer[0] === true) return answer[1];
    throw answer[1];
  }

  // The byte channel: the message, a line feed, then every place's bytes.
  function sendWithBytes(message, blocks) {
    const head = encode(message + '\n');
    let size = lengthOf(head);
    for (let i = 0; i < blocks.length; ++i) size += lengthOf(blocks[i]);
    const body = new Bytes(size);
    setBytes(body, head, 0);
    let offset = lengthOf(head);
    for (let i = 0; i < blocks.length; ++i) {
      setBytes(body, blocks[i], offset);
      offset += lengthOf(blocks[i]);
    }
    // No prototype: fetch reads its options from this object alone.
    return send(channelUrl, { __proto__: null, method: 'POST', body: body }).then((response) => {
      if (!response.ok) return response.text().then((text) => { throw text; });
      if (response.headers.get('Content-Type') === 'application/octet-stream')
        return response.arrayBuffer().then((buffer) => new Bytes(buffer));
      return response.text().then(settle);
    });
  }

  // `options.bytesAnswer`: a byte answer comes as a Uint8Array (over the
  // byte channel) instead of an array of numbers.
  function invoke(cmd, args, options) {
    const bytesAnswer = !!(options && options.bytesAnswer === true);
    const given = args === undefined ? {} : args;
    let message;
    let id = null;
    const blocks = [];
    try {
      const places = [];
      const shaped = takeBytes(given, [], places, blocks);
      // Members in the order {key, cmd, args, bytes, bytesAnswer, id}. The
      // args are written as a member of a holder without a prototype, so
      // their toJSON sees the name "args" as it always has, and args JSON
      // leaves out (a function, say) stay out.
      const cmdText = stringify(String(cmd));
      const argsMember = stringify({ __proto__: null, args: places.length === 0 ? given : shaped });
      const argsText = argsMember.length > 2 ? ',' + argsMember.slice(1, -1) : '';
      const bytesText = places.length !== 0 ? ',"bytes":' + stringify(places) : '';
      if (blocks.length === 0 && !bytesAnswer) id = callPrefix + nextCall++;
      const idText = id === null ? '' : ',"id":' + stringify(id);
      message = '{"key":' + keyText + ',"cmd":' + cmdText + argsText + bytesText +
        (bytesAnswer ? ',"bytesAnswer":true' : '') + idText + '}';
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    // A message is taken at once (its reply is null) or refused; the answer
    // arrives later through __answer.
    const answered = id === null ? sendWithBytes(message, blocks) : new Promise((resolve, reject) => {
      calls.set(id, resolve);
      post(message).then(undefined, (error) => {
        if (calls.delete(id)) reject(error);
      });
    }).then(settle);
    return answered.then(
      (value) => value,
      (error) => {
        throw errorText(error);
      });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    const name = String(event);
    const id = nextId++;
    listeners.set(id, { event: name, handler: handler });
    return invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id }).then(
      () => id,
      (error) => {
        listeners.delete(id);
        throw error;
      });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
  }

  function answer(id, answerText) {
    const resolve = calls.get(id);
    if (resolve === undefined) return;
    calls.delete(id);
    resolve(answerText);
  }

  function deliver(event, payloadText) {
    const payload = parse(payloadText);
    for (const [id, entry] of Array.from(listeners)) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__QUORVEND__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, __deliver: deliver, __answer: answer }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
