// Script text run in the page before its own scripts: a scripted stand-in for the shell's bridge object.
// Every call is recorded in window.__shellCalls; answers come from the table given to the script.

export interface ScriptedShell {
  answers: Record<string, unknown>;
  /** Names whose call never settles, as a relaunch never answers. */
  hang?: string[];
}

export function fakeShellScript(script: ScriptedShell): string {
  return `(() => {
    const script = ${JSON.stringify(script)};
    const calls = [];
    window.__shellCalls = calls;
    let nextId = 1;
    window.quorvane = {
      invoke(name, args) {
        calls.push({ name, args: args ?? {} });
        if ((script.hang ?? []).includes(name)) return new Promise(() => {});
        if (name === 'event.listen') return Promise.resolve(nextId++);
        if (!(name in script.answers)) return Promise.reject('Command ' + name + ' not found');
        return Promise.resolve(script.answers[name]);
      },
      listen(event, handler) {
        return this.invoke('event.listen', { event }).then(() => () => {});
      },
    };
  })();`;
}
