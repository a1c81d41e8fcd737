#include "app/page_script.h"

#include "app_rules/bridge_message.h"

namespace qv::app {

namespace {

constexpr std::string_view kBefore = R"JS((function () {
  'use strict';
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
  const encoder = new TextEncoder();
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
  const key = ")JS";

constexpr std::string_view kMiddle = R"JS(";
  const channelUrl = ")JS";

constexpr std::string_view kAfter = R"JS(";
  // A Uint8Array, or an array of at least this many whole numbers 0-255,
  // crosses the byte channel as bytes: as text its numbers would be about
  // four times its size, and a text that large is slow to cross. The host
  // reads such an array as bytes either way, so nothing else changes.
  const BYTES_AT_LEAST = 65536;
  const PLACE_DEPTH = )JS";

constexpr std::string_view kEnd = R"JS(;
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
    const head = encoder.encode(message + '\n');
    let size = head.length;
    for (const block of blocks) size += block.length;
    const body = new Bytes(size);
    body.set(head, 0);
    let offset = head.length;
    for (const block of blocks) {
      body.set(block, offset);
      offset += block.length;
    }
    return send(channelUrl, { method: 'POST', body: body }).then((response) => {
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
      const call = { key: key, cmd: String(cmd), args: places.length === 0 ? given : shaped };
      if (places.length !== 0) call.bytes = places;
      if (bytesAnswer) call.bytesAnswer = true;
      if (blocks.length === 0 && !bytesAnswer) call.id = id = callPrefix + nextCall++;
      message = stringify(call);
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
)JS";

}  // namespace

std::string page_script_source(std::string_view key) {
    std::string source;
    source += kBefore;
    source += key;
    source += kMiddle;
    source += kAppOrigin;
    source += kBridgeCallPath;
    source += kAfter;
    source += std::to_string(kMaxBytePlaceDepth);
    source += kEnd;
    return source;
}

}  // namespace qv::app
