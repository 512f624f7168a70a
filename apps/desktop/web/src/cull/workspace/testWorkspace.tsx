import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import type { CullPhoto, CullSuggestion, DataSource, DropPhase, OpenResult } from '../../bridge/source';
import { baseName } from '../../bridge/text';
import type { Mode } from '../../shell/ModeTabs';
import { defaultPrefs, prefsStore } from '../../stores/prefsStore';
import { ToastProvider } from '../../ui/Toast/ToastProvider';
import { CullView } from '../CullView';
import { photo } from '../state/testPhotos';

// A workspace on a scripted data source, for tests that drive it the way the user does: by its buttons and keys.

export { toastTitles } from '../../test/renderWithAccount';

export function folder(n: number, extra: (i: number) => Partial<CullPhoto> = () => ({})): CullPhoto[] {
  return Array.from({ length: n }, (_, i) => photo(i, extra(i)));
}

export interface ScriptedSource extends DataSource {
  openFolder: ReturnType<typeof vi.fn<NonNullable<DataSource['openFolder']>>>;
  openPath: ReturnType<typeof vi.fn<NonNullable<DataSource['openPath']>>>;
  runCull: ReturnType<typeof vi.fn<NonNullable<DataSource['runCull']>>>;
  focus: ReturnType<typeof vi.fn<NonNullable<DataSource['focus']>>>;
  onDrop: ReturnType<typeof vi.fn<NonNullable<DataSource['onDrop']>>>;
  /** Sends a drag-and-drop event as the shell would. */
  drop(paths: string[], phase: DropPhase): void;
}

/** A source whose dialog picks `path`; every folder holds `photos` unless `folders` names others. */
export function scriptedSource(photos: CullPhoto[], path = '/shoots/Delvaro', folders: Record<string, CullPhoto[]> = {}): ScriptedSource {
  const open = (p: string): OpenResult => ({ name: baseName(p), path: p, photos: folders[p] ?? photos });
  let handler: ((paths: string[], phase: DropPhase) => void) | null = null;
  return {
    openFolder: vi.fn(async (onName?: (name: string) => void) => {
      onName?.(baseName(path));
      return open(path);
    }),
    openPath: vi.fn(async (p: string) => open(p)),
    runCull: vi.fn(async (): Promise<CullSuggestion[]> => []),
    focus: vi.fn(),
    onDrop: vi.fn((h: (paths: string[], phase: DropPhase) => void) => {
      handler = h;
      return () => {
        if (handler === h) handler = null;
      };
    }),
    drop(paths, phase) {
      act(() => handler?.(paths, phase));
    },
  };
}

/** Off-screen images decode at once (jsdom has no decoding); the URLs asked for are kept in order. */
export function stubImageDecode() {
  const decoded: string[] = [];
  const proto = HTMLImageElement.prototype as { decode?: () => Promise<void> };
  proto.decode = function (this: HTMLImageElement) {
    decoded.push(this.getAttribute('src') ?? '');
    return Promise.resolve();
  };
  return {
    decoded,
    restore: () => {
      delete proto.decode;
    },
  };
}

export function resetPrefs(): void {
  prefsStore.set({ ...defaultPrefs });
}

export interface ViewOptions {
  mode?: Mode;
  suspended?: boolean;
  /** Shown over the workspace, as App shows the Settings dialog. */
  over?: ReactNode;
}

export function renderWorkspace(source: DataSource, { mode = 'cull', suspended = false }: ViewOptions = {}) {
  const onMode = vi.fn();
  const ui = (o: ViewOptions) => (
    <ToastProvider>
      <CullView
        source={source}
        mode={o.mode ?? mode}
        onMode={onMode}
        account={<span>account</span>}
        suspended={o.suspended ?? suspended}
      />
      {o.over}
    </ToastProvider>
  );
  const result = render(ui({}));
  return { ...result, onMode, update: (o: ViewOptions) => result.rerender(ui(o)) };
}

/** Opens the source's folder through "Choose a folder" and waits until its photos show. */
export async function openThroughDialog(name = 'IMG_0000.CR3'): Promise<void> {
  act(() => screen.getByRole('button', { name: 'Choose a folder' }).click());
  await screen.findByRole('img', { name });
}

export function press(key: string, init: KeyboardEventInit = {}): void {
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
}

/** The file name and verdict the status bar and the viewer show for the focused photo. */
export function focusedName(): string | null {
  return document.querySelector('.sb-name')?.textContent ?? null;
}
