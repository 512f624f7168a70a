import type { ShellBridge, ShellEvent } from '../bridge/shell/core';
import { ScriptedCommands, type Answer, type Args } from './scriptedCommands';

type Handler = (args: Args) => unknown;

/**
 * An in-memory stand-in for the shell's bridge object in jsdom: scripted command answers, a log of calls, and an
 * event emitter. `commands` gives each command a handler whose result answers it; a throw rejects with the thrown
 * value, as the real bridge rejects with a string. `answer` and `queue` script further answers, as the browser
 * tests' fake bridge does.
 */
export function installFakeShell(commands: Record<string, Handler> = {}) {
  // Looked up at call time: a test may hand in a proxy that answers every name.
  const script = new ScriptedCommands((name) => commands[name]);
  const listeners = new Map<string, Set<(e: ShellEvent<unknown>) => void>>();
  const bridge: ShellBridge = {
    async invoke(name, args = {}) {
      const outcome = await script.run(name, args);
      if ('never' in outcome) return new Promise(() => {});
      if ('err' in outcome) throw outcome.err;
      return outcome.ok;
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      // One entry per subscription, so the same handler subscribed twice is also removed once per unlisten.
      const entry = (e: ShellEvent<unknown>) => handler(e);
      set.add(entry);
      listeners.set(event, set);
      return () => set.delete(entry);
    },
  };
  window.quorvane = bridge;
  return {
    calls: script.calls,
    answer: (name: string, answer: Answer) => script.answer(name, answer),
    queue: (name: string, ...answers: Answer[]) => script.queue(name, ...answers),
    argsOf: (name: string) => script.argsOf(name),
    waitForCall: (name: string, count?: number) => script.waitForCall(name, count),
    /** Delivers `payload` to every current listener of `event`; answers how many there were. */
    emit(event: string, payload: unknown): number {
      const current = [...(listeners.get(event) ?? [])];
      for (const h of current) h({ event, payload });
      return current.length;
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    uninstall() {
      delete window.quorvane;
    },
  };
}
