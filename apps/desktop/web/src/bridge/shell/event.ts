import { shellBridge, type ShellEvent, type Unlisten } from './core';

export type { ShellEvent, Unlisten };

/**
 * Subscribes to a shell event. The answered function removes the subscription; calling it again does nothing,
 * so cleanup code may call it from more than one path.
 */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  const bridge = shellBridge();
  if (!bridge) throw `Command event.listen not found`;
  const remove = await bridge.listen(event, handler as (e: ShellEvent<unknown>) => void);
  let live = true;
  return () => {
    if (!live) return;
    live = false;
    remove();
  };
}
