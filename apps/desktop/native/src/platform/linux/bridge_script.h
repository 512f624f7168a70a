#pragma once
// The page-side half of the bridge, injected at document start into the app
// origin's top frame. It defines window.quorvane {invoke, listen}; answers come
// back as a JSON envelope string so that failures reject with the plain text.

namespace quorvane::platform::linux_backend {

inline constexpr char kBridgeScript[] = R"JS((() => {
  'use strict';
  if (window.quorvane) return;
  const handler = window.webkit.messageHandlers.quorvane;
  const invoke = async (cmd, args) => {
    const message = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
      ? JSON.stringify({ cmd: String(cmd), bytes: true })
      : JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    const answer = JSON.parse(await handler.postMessage(message));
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
  Object.defineProperty(window, 'quorvane', { value: Object.freeze({ invoke, listen }), enumerable: true });
})();)JS";

}  // namespace quorvane::platform::linux_backend
