import { invoke } from './core';

/** Restarts the running program; the promise never settles when it works. */
export function relaunch(): Promise<void> {
  return invoke<void>('process.relaunch');
}
