// Scripted answers to the shell's commands, shared by the jsdom fake bridge (src/test/fakeShell.ts) and the
// browser tests' fake bridge (e2e/fakeShell.ts), so both answer, delay, hang and log calls the same way.

export type Args = Record<string, unknown>;

/**
 * How one call is answered: a value or an error text (each optionally after `delay` ms), never, or a function of
 * the call's arguments whose result answers it (a throw rejects the call with the thrown value).
 */
export type Answer =
  | { value: unknown; delay?: number }
  | { error: string; delay?: number }
  | { never: true }
  | ((args: Args) => unknown);

/** What the bridge does with one call: resolve with `ok`, reject with `err`, or leave it pending. */
export type Outcome = { ok: unknown } | { err: unknown } | { never: true };

export interface Call {
  name: string;
  args: Args;
}

export class ScriptedCommands {
  /** Every call, in the order the page made them. */
  readonly calls: Call[] = [];
  private readonly defaults = new Map<string, Answer>();
  private readonly queues = new Map<string, Answer[]>();
  private readonly waiters = new Set<() => void>();

  /** `fallback` is asked for a command that has neither a queued nor a default answer. */
  constructor(private readonly fallback: (name: string) => Answer | undefined = () => undefined) {}

  /** The answer to every later call of `name` once its queue is empty. */
  answer(name: string, answer: Answer): this {
    this.defaults.set(name, answer);
    return this;
  }

  /** One-off answers to the next calls of `name`, used in order before its default. */
  queue(name: string, ...answers: Answer[]): this {
    this.queues.set(name, [...(this.queues.get(name) ?? []), ...answers]);
    return this;
  }

  /** The arguments of each call of `name` so far. */
  argsOf(name: string): Args[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  /**
   * Resolves with the arguments of the `count`-th call of `name` once it has been made. With `timeout` (ms) it
   * rejects when the call has not come by then, so a test fails with the command's name instead of timing out.
   */
  waitForCall(name: string, count = 1, timeout?: number): Promise<Args> {
    return new Promise((resolve, reject) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const check = () => {
        const args = this.argsOf(name);
        if (args.length < count) return;
        this.waiters.delete(check);
        if (timer !== undefined) clearTimeout(timer);
        resolve(args[count - 1]);
      };
      this.waiters.add(check);
      if (timeout !== undefined) {
        timer = setTimeout(() => {
          this.waiters.delete(check);
          reject(new Error(`${name} was called ${this.argsOf(name).length} of ${count} times within ${timeout} ms`));
        }, timeout);
      }
      check();
    });
  }

  /** Logs one call and works out its outcome; an unknown command fails as the shell fails it. */
  async run(name: string, args: Args): Promise<Outcome> {
    this.calls.push({ name, args });
    for (const check of [...this.waiters]) check();
    const answer = this.queues.get(name)?.shift() ?? this.defaults.get(name) ?? this.fallback(name);
    if (answer === undefined) return { err: `Command ${name} not found` };
    if (typeof answer === 'function') {
      try {
        return { ok: await answer(args) };
      } catch (failure) {
        return { err: failure };
      }
    }
    if ('never' in answer) return { never: true };
    if (answer.delay !== undefined) await new Promise((done) => setTimeout(done, answer.delay));
    return 'error' in answer ? { err: answer.error } : { ok: answer.value };
  }
}
