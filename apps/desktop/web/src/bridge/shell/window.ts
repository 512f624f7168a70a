import { invoke } from './core';
import { dragRegionAttribute } from '../platform';
import { listen, type Unlisten } from './event';

const label = 'main';

export interface LogicalSize {
  width: number;
  height: number;
}

/** The page's one window, "main"; each operation is a granted shell operation on it. */
export interface ShellWindow {
  show(): Promise<void>;
  setFocus(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  onResized(handler: (size: LogicalSize) => void): Promise<Unlisten>;
}

const op = <T>(name: string) => () => invoke<T>(`window.${name}`, { label });

const current: ShellWindow = {
  show: op<void>('show'),
  setFocus: op<void>('set_focus'),
  minimize: op<void>('minimize'),
  toggleMaximize: op<void>('toggle_maximize'),
  close: op<void>('close'),
  isMaximized: op<boolean>('is_maximized'),
  startDragging: op<void>('start_dragging'),
  onResized: (handler) => listen<LogicalSize>('window-resized', (e) => handler(e.payload)),
};

export function getCurrentWindow(): ShellWindow {
  return current;
}

/**
 * Moves the window on a primary press over a marked element's own empty space (not over a control inside it),
 * and toggles maximize on a double press there. Answers the remover of the listener.
 */
export function installDragRegions(doc: Document = document): Unlisten {
  const onMouseDown = (e: MouseEvent) => {
    const target = e.target;
    if (e.button !== 0 || !(target instanceof Element) || !target.hasAttribute(dragRegionAttribute)) return;
    e.preventDefault();
    const action = e.detail === 2 ? invoke('window.internal_toggle_maximize', { label }) : current.startDragging();
    action.catch(() => {});
  };
  doc.addEventListener('mousedown', onMouseDown);
  return () => doc.removeEventListener('mousedown', onMouseDown);
}
