import { describe, expect, it } from 'vitest';
import { emptyUploadLog, maxUploadRows, shortenHome, uploadLogReducer, type UploadEvent, type UploadLog } from './uploadLog';

const event = (id: string, status: UploadEvent['status'], message = ''): UploadEvent => ({
  id: `/home/ana/Watch/${id}`,
  name: id,
  status,
  message,
});
const apply = (events: UploadEvent[], from: UploadLog = emptyUploadLog) =>
  events.reduce((log, e) => uploadLogReducer(log, { type: 'event', event: e }), from);

describe('uploadLogReducer', () => {
  it('keeps one row per file, moved to the top on each of its events', () => {
    const log = apply([event('a.jpg', 'start'), event('b.jpg', 'start'), event('a.jpg', 'done'), event('b.jpg', 'error', 'HTTP 403')]);
    expect(log.rows).toEqual([
      { id: '/home/ana/Watch/b.jpg', status: 'error', text: 'b.jpg: HTTP 403' },
      { id: '/home/ana/Watch/a.jpg', status: 'done', text: 'a.jpg' },
    ]);
    expect(log).toMatchObject({ sent: 1, failed: 1 });
  });

  it('drops the oldest row at the 201st file but keeps counting', () => {
    const events = Array.from({ length: maxUploadRows + 1 }, (_, i) => event(`${i}.jpg`, 'done'));
    const log = apply(events);
    expect(log.rows).toHaveLength(maxUploadRows);
    expect(log.rows[0].text).toBe(`${maxUploadRows}.jpg`);
    expect(log.rows.at(-1)?.text).toBe('1.jpg');
    expect(log.sent).toBe(maxUploadRows + 1);
  });

  it('brings an old file back to the top without pushing another out', () => {
    const full = apply(Array.from({ length: maxUploadRows }, (_, i) => event(`${i}.jpg`, 'start')));
    const log = apply([event('0.jpg', 'done')], full);
    expect(log.rows).toHaveLength(maxUploadRows);
    expect(log.rows[0]).toEqual({ id: '/home/ana/Watch/0.jpg', status: 'done', text: '0.jpg' });
    expect(log.rows.at(-1)?.text).toBe('1.jpg');
  });

  it('restarts the counts, not the rows, when watching starts again', () => {
    const before = apply([event('a.jpg', 'done'), event('b.jpg', 'error', 'x')]);
    const after = uploadLogReducer(before, { type: 'started' });
    expect(after).toEqual({ rows: before.rows, sent: 0, failed: 0 });
    // Uploads still in flight from before the restart count towards the new figures.
    expect(apply([event('c.jpg', 'done')], after)).toMatchObject({ sent: 1, failed: 0 });
  });
});

describe('shortenHome', () => {
  it.each([
    ['/Users/ana/Pictures/Card', '~/Pictures/Card'],
    ['/home/ana/Pictures/Card', '~/Pictures/Card'],
    ['/home/ana', '~'],
    ['C:\\Users\\Ana\\Pictures\\Card', '~\\Pictures\\Card'],
    ['d:\\Users\\Ana', '~'],
    ['/Volumes/Card/DCIM', '/Volumes/Card/DCIM'],
    ['/srv/home/ana/x', '/srv/home/ana/x'],
    ['/Users/', '/Users/'],
    ['D:\\Shoots\\Users\\Ana', 'D:\\Shoots\\Users\\Ana'],
  ])('%s shows as %s', (path, want) => {
    expect(shortenHome(path)).toBe(want);
  });
});
