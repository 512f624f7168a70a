// The data source: the one object through which the cull workspace reaches folders, the suggestion pass,
// prefetching and sending. Every operation is optional; the workspace turns off what a source lacks.

export type Flag = 'soft' | 'eyes_closed' | 'exposure' | 'duplicate';

export interface CullPhoto {
  id: string;
  name: string;
  thumbUrl: string;
  displayUrl: string;
  aspect: number;
  flag: Flag | null;
  group: number | null;
  quality: number;
  camera: string;
  error: string | null;
}

export interface OpenResult {
  name: string;
  path: string;
  photos: CullPhoto[];
}

export interface CullSuggestion {
  id: string;
  flag: Flag | null;
  group: number | null;
  quality: number;
}

export interface GalleryOption {
  id: string;
  name: string;
}

export interface SendOutcome {
  failures: number;
  total: number;
}

export type DropPhase = 'over' | 'drop' | 'leave';

export interface DataSource {
  openFolder?(onName?: (name: string) => void): Promise<OpenResult | null>;
  openPath?(path: string): Promise<OpenResult>;
  onDrop?(handler: (paths: string[], phase: DropPhase) => void): () => void;
  runCull?(onProgress: (done: number, total: number) => void): Promise<CullSuggestion[]>;
  focus?(index: number): void;
  listGalleries?(): Promise<GalleryOption[]>;
  sendKeepers?(ids: string[], galleryId: string, onProgress: (done: number, total: number) => void): Promise<SendOutcome>;
  ensureKey?(): Promise<string>;
}
