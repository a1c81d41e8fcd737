#include "app/page_script.h"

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
  const key = ")JS";

constexpr std::string_view kAfter = R"JS(";
  const listeners = new Map();
  let nextId = 1;

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(cmd, args) {
    let message;
    try {
      message = stringify({ key: key, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return post(message).then(
      (reply) => {
        const answer = parse(reply);
        if (answer[0] === true) return answer[1];
        throw answer[1];
      },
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
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, __deliver: deliver }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace

std::string page_script_source(std::string_view key) {
    std::string source;
    source.reserve(kBefore.size() + key.size() + kAfter.size());
    source += kBefore;
    source += key;
    source += kAfter;
    return source;
}

}  // namespace qv::app
