import type { ShellBridge, ShellEvent } from '../bridge/shell/core';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * An in-memory stand-in for the shell's bridge object: a table of command answers, a log of calls, and an
 * event emitter. Answers that throw reject with the thrown value, as the real bridge rejects with a string.
 */
export function installFakeShell(commands: Record<string, Handler> = {}) {
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const listeners = new Map<string, Set<(e: ShellEvent<unknown>) => void>>();
  const bridge: ShellBridge = {
    async invoke(name, args = {}) {
      calls.push({ name, args });
      const handler = commands[name];
      if (!handler) throw `Command ${name} not found`;
      return handler(args);
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.quorvane = bridge;
  return {
    calls,
    emit(event: string, payload: unknown) {
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    uninstall() {
      delete window.quorvane;
    },
  };
}
