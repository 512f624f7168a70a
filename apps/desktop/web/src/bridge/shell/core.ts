// The call interface of the desktop shell. The shell injects `window.quorvane` at document start; every native
// command and every shell component operation goes through its `invoke`, which rejects with a plain string.

export type Unlisten = () => void;

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export interface ShellBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent<unknown>) => void): Promise<Unlisten>;
  /** Set only by test builds of the shell: the service address to use instead of the built-in one. */
  serviceUrl?: string;
}

declare global {
  interface Window {
    quorvane?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.quorvane;
}

/** Calls a command or a "<component>.<operation>" of the shell; rejects with the shell's error text. */
export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(`Command ${name} not found`);
  return bridge.invoke(name, args) as Promise<T>;
}
