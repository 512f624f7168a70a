// A scriptable stand-in for the shell's bridge object in the browser tests. The page gets `window.quorvane` before
// its own scripts run; each call crosses to the test through an exposed binding, where a ScriptedCommands decides
// the answer and logs the call, so answers can change and calls can be read at any time, across reloads too.
// Listeners live in the page, and `emit` delivers to them as the shell delivers its events.

import type { Page } from 'playwright-core';
import { ScriptedCommands, type Answer, type Args, type Call, type Outcome } from '../src/test/scriptedCommands';

export type { Answer, Args, Call };

// Runs in the page, so it must stand on its own: no imports, nothing from the enclosing module.
function installBridge() {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const invoke = async (name: string, args?: unknown) => {
    const call = (window as unknown as { __fakeShellCall: (name: string, args: unknown) => Promise<Outcome> }).__fakeShellCall;
    const outcome = await call(String(name), args === undefined ? {} : args);
    if ('never' in outcome) return new Promise(() => {});
    if ('err' in outcome) throw outcome.err;
    return outcome.ok;
  };
  const listen = async (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    const entry = (e: { event: string; payload: unknown }) => handler(e);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
  Object.defineProperty(window, '__fakeShellEmit', {
    value: (event: string, payload: unknown) => {
      const current = [...(listeners.get(event) ?? [])];
      for (const handler of current) {
        try {
          handler({ event, payload });
        } catch (e) {
          // As the real bridge does: a failing listener does not keep the event from the others.
          setTimeout(() => {
            throw e;
          });
        }
      }
      return current.length;
    },
  });
  Object.defineProperty(window, '__fakeShellListeners', { value: (event: string) => listeners.get(event)?.size ?? 0 });
  Object.defineProperty(window, 'quorvane', { value: Object.freeze({ invoke, listen }), enumerable: true });
}

export class FakeShell {
  private constructor(
    private readonly page: Page,
    private readonly script: ScriptedCommands,
  ) {}

  /** Installs the bridge into `page`; call it before the page's first navigation. */
  static async install(page: Page, answers: Record<string, Answer> = {}): Promise<FakeShell> {
    const script = new ScriptedCommands();
    for (const [name, answer] of Object.entries(answers)) script.answer(name, answer);
    await page.exposeBinding('__fakeShellCall', (_source, name: string, args: Args) => script.run(name, args));
    await page.addInitScript(installBridge);
    return new FakeShell(page, script);
  }

  /** The answer to every later call of `name` once its queue is empty. */
  answer(name: string, answer: Answer): this {
    this.script.answer(name, answer);
    return this;
  }

  /** One-off answers to the next calls of `name`, in order, before its default. */
  queue(name: string, ...answers: Answer[]): this {
    this.script.queue(name, ...answers);
    return this;
  }

  /** Every call so far, with its arguments. */
  get calls(): readonly Call[] {
    return this.script.calls;
  }

  argsOf(name: string): Args[] {
    return this.script.argsOf(name);
  }

  /** Resolves with the arguments of the `count`-th call of `name`; fails after `timeout` ms without it. */
  waitForCall(name: string, count = 1, timeout = 10_000): Promise<Args> {
    return this.script.waitForCall(name, count, timeout);
  }

  /** Delivers an event to the page's current listeners; answers how many listeners it reached. */
  emit(event: string, payload: unknown): Promise<number> {
    return this.page.evaluate(
      ([e, p]) => (window as unknown as { __fakeShellEmit: (e: string, p: unknown) => number }).__fakeShellEmit(e, p),
      [event, payload] as const,
    );
  }

  /** How many listeners the page holds for `event`. */
  listenerCount(event: string): Promise<number> {
    return this.page.evaluate((e) => (window as unknown as { __fakeShellListeners: (e: string) => number }).__fakeShellListeners(e), event);
  }
}
