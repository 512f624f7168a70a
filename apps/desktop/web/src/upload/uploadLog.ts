// The auto-upload log: one row per file, newest first, and the counts since the watcher last started.

export type UploadStatus = 'start' | 'done' | 'error';

/** One state change of a watched file, as the "upload" event carries it; `id` is the file's path. */
export interface UploadEvent {
  id: string;
  name: string;
  status: UploadStatus;
  message: string;
}

export interface UploadRow {
  id: string;
  status: UploadStatus;
  text: string;
}

export interface UploadLog {
  rows: UploadRow[];
  sent: number;
  failed: number;
}

export type UploadLogAction = { type: 'event'; event: UploadEvent } | { type: 'started' };

export const maxUploadRows = 200;

export const emptyUploadLog: UploadLog = { rows: [], sent: 0, failed: 0 };

export function uploadLogReducer(log: UploadLog, action: UploadLogAction): UploadLog {
  switch (action.type) {
    case 'started':
      // The rows stay: they tell what happened before the restart.
      return { ...log, sent: 0, failed: 0 };
    case 'event': {
      const { id, name, status, message } = action.event;
      const row: UploadRow = { id, status, text: message ? `${name}: ${message}` : name };
      // A file's row moves to the top on each of its events; the oldest rows drop out, the counts do not.
      const rows = [row, ...log.rows.filter((r) => r.id !== id)].slice(0, maxUploadRows);
      return {
        rows,
        sent: log.sent + (status === 'done' ? 1 : 0),
        failed: log.failed + (status === 'error' ? 1 : 0),
      };
    }
  }
}

const homePrefixes = [/^\/Users\/[^/]+/, /^\/home\/[^/]+/, /^[A-Za-z]:\\Users\\[^\\]+/];

/** A path for display, with the user's home folder (macOS, Linux or Windows form) written "~". */
export function shortenHome(path: string): string {
  return homePrefixes.reduce((text, prefix) => text.replace(prefix, '~'), path);
}
