import { callCommand, listen, type Unlisten } from './commands';
import { serviceBaseUrl } from './platform';
import type { CullPhoto, CullSuggestion, DataSource, DropPhase, Flag, GalleryOption, OpenResult, SendOutcome } from './source';
import { baseName, withoutSecret } from './text';

// The data source inside the desktop shell: every operation is a native command or a shell event.

// One photo as cull_open_folder answers it: a CullPhoto whose camera may be null.
type PhotoDto = Omit<CullPhoto, 'camera'> & { camera: string | null };

interface CullResultDto {
  id: string;
  flag: Flag | null;
  group: number | null;
  quality: number;
}

interface SendProgress {
  done: number;
  total: number;
}

interface DragPayload {
  paths?: string[];
}

export function photoFromDto(dto: PhotoDto): CullPhoto {
  return {
    id: dto.id,
    name: dto.name,
    thumbUrl: dto.thumbUrl,
    displayUrl: dto.displayUrl,
    aspect: dto.aspect,
    flag: dto.flag,
    group: dto.group,
    quality: dto.quality,
    camera: dto.camera ?? '',
    error: dto.error ?? null,
  };
}

const dragEvents: ReadonlyArray<[string, DropPhase, boolean]> = [
  ['drag-enter', 'over', true],
  ['drag-over', 'over', false],
  ['drag-drop', 'drop', true],
  ['drag-leave', 'leave', false],
];

// A command that carries the device key fails with the native side's text, which the page shows as it is.
async function keyed<T>(key: string, call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (failure) {
    throw withoutSecret(failure, key);
  }
}

/** What the source needs of the page's account: the device key, and a fresh read of the device once it changed. */
export interface SourceAccount {
  ensureKey(): Promise<string>;
  refresh(): Promise<void>;
}

export class DesktopSource implements DataSource {
  constructor(private readonly account: SourceAccount) {}

  async openFolder(onName?: (name: string) => void): Promise<OpenResult | null> {
    const { openFolderDialog } = await import('./shell/dialog');
    const path = await openFolderDialog('Choose a shoot folder');
    if (typeof path !== 'string') return null;
    onName?.(baseName(path));
    return this.openPath(path);
  }

  async openPath(path: string): Promise<OpenResult> {
    const dtos = await callCommand<PhotoDto[]>('cull_open_folder', { path });
    return { name: baseName(path), path, photos: dtos.map(photoFromDto) };
  }

  /** Answers at once; removing before the subscriptions have settled still removes all four. */
  onDrop(handler: (paths: string[], phase: DropPhase) => void): () => void {
    let removed = false;
    const pending = dragEvents.map(([event, phase, carriesPaths]) =>
      listen<DragPayload>(event, (e) => handler(carriesPaths ? [...(e.payload?.paths ?? [])] : [], phase)),
    );
    const settled = pending.map((p) =>
      p.then(
        (unlisten) => {
          if (removed) unlisten();
          return unlisten;
        },
        () => undefined,
      ),
    );
    return () => {
      if (removed) return;
      removed = true;
      for (const s of settled) void s.then((unlisten) => unlisten?.());
    };
  }

  async runCull(onProgress: (done: number, total: number) => void): Promise<CullSuggestion[]> {
    const unlisten = await listen<[number, number]>('cull-progress', (e) => onProgress(e.payload[0], e.payload[1]));
    try {
      const results = await callCommand<CullResultDto[]>('cull_run');
      return results.map(({ id, flag, group, quality }) => ({ id, flag, group, quality }));
    } finally {
      unlisten();
    }
  }

  focus(index: number): void {
    callCommand('cull_focus', { index }).catch(() => {});
  }

  async listGalleries(): Promise<GalleryOption[]> {
    const key = await this.ensureKey();
    return keyed(key, callCommand<GalleryOption[]>('list_galleries', { server: serviceBaseUrl, key }));
  }

  /**
   * `failures` counts every keeper that did not reach the gallery: the uploads the native side reports as failed,
   * and the ids it skipped because they name no photo of its session (its progress total leaves those out).
   */
  async sendKeepers(ids: string[], galleryId: string, onProgress: (done: number, total: number) => void): Promise<SendOutcome> {
    const key = await this.ensureKey();
    await keyed(key, callCommand('set_gallery', { server: serviceBaseUrl, key, galleryId }));
    // The chosen gallery is now where Auto-upload sends too: every screen reads it from the account. The keepers
    // need not wait for that read.
    void this.account.refresh();
    let attempted: number | null = null;
    const unlisten: Unlisten = await listen<SendProgress>('send-progress', (e) => {
      attempted = e.payload.total;
      onProgress(e.payload.done, e.payload.total);
    });
    try {
      const failed = await keyed(key, callCommand<number>('cull_send_keepers', { server: serviceBaseUrl, key, ids: ids.map(Number) }));
      const skipped = attempted === null ? 0 : Math.max(0, ids.length - attempted);
      return { failures: failed + skipped, total: ids.length };
    } finally {
      unlisten();
    }
  }

  ensureKey(): Promise<string> {
    return this.account.ensureKey();
  }
}
