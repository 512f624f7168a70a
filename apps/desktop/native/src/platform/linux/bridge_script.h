#pragma once
// The page-side half of the bridge, injected at document start into the app
// origin's top frame. It defines window.quorvane {invoke, listen}; answers come
// back as a JSON envelope string so that failures reject with the plain text.
// The envelope arrives as the text of the message's rejection (the native side
// says why); a message that resolves was dropped unanswered.

#include <string>

#include <nlohmann/json.hpp>

namespace quorvane::platform::linux_backend {

// A function expression of one options object; bridge_script() applies it.
inline constexpr char kBridgeScript[] = R"JS(((options) => {
  'use strict';
  if (window.quorvane) return;
  const handler = window.webkit.messageHandlers.quorvane;
  const invoke = async (cmd, args) => {
    const message = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
      ? JSON.stringify({ cmd: String(cmd), bytes: true })
      : JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    const text = await handler.postMessage(message).then(() => null, (e) => String(e && e.message));
    if (text === null) throw 'no reply';
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      throw text;
    }
    if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
    return answer.ok;
  };
  const listeners = new Map();
  const listen = async (event, callback) => {
    const id = await invoke('event.listen', { event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
      invoke('event.unlisten', { event, id }).catch(() => {});
    };
  };
  Object.defineProperty(window, '__quorvaneDeliver', {
    value: (event, payload) => {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      for (const callback of Array.from(forEvent.values())) {
        try { callback({ event, payload }); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  const bridge = { invoke, listen };
  if (typeof options.serviceUrl === 'string') bridge.serviceUrl = options.serviceUrl;
  Object.defineProperty(window, 'quorvane', { value: Object.freeze(bridge), enumerable: true });
}))JS";

/// The script to inject. `options` may hold `serviceUrl`, the service address
/// the page uses instead of its built-in one (test builds only).
inline std::string bridge_script(const nlohmann::json& options) {
  // ASCII-only JSON is a valid script expression whatever the values hold.
  return std::string(kBridgeScript) + "(" + options.dump(-1, ' ', true) + ");";
}

}  // namespace quorvane::platform::linux_backend
