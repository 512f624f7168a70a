import type { ShellEvent, Unlisten } from './shell/core';

export type { ShellEvent, Unlisten };

// The shell interface modules load on first use, so the browser preview never fetches them.

/** Runs a native command; rejects with the command's error text, unchanged. */
export async function callCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invoke } = await import('./shell/core');
  return invoke<T>(name, args);
}

/** Listens to a native event; answers the function that stops listening. */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  const shellEvents = await import('./shell/event');
  return shellEvents.listen<T>(event, handler);
}
