import { describe, expect, it } from 'vitest';
import { folderOfDrop } from './dropPath';

describe('what a drop opens', () => {
  it.each([
    ['a folder', '/home/ana/Shoots/Delvaro', '/home/ana/Shoots/Delvaro'],
    ['a RAW file', '/home/ana/Shoots/Delvaro/IMG_0001.CR3', '/home/ana/Shoots/Delvaro'],
    ['a JPEG file', '/home/ana/Shoots/Delvaro/a.jpeg', '/home/ana/Shoots/Delvaro'],
    ['a folder named like a file', '/home/ana/Shoots/Set.2024', '/home/ana/Shoots'],
    ['a folder with a longer suffix', '/home/ana/Shoots/Wedding.backup', '/home/ana/Shoots/Wedding.backup'],
    ['a folder with one letter after the dot', '/home/ana/Shoots/Take.2', '/home/ana/Shoots/Take.2'],
    ['a suffix that is not letters or digits', '/home/ana/Shoots/v1.0-b', '/home/ana/Shoots/v1.0-b'],
    ['a Windows file', 'C:\\Shoots\\Delvaro\\DSC_0001.NEF', 'C:\\Shoots\\Delvaro'],
    ['a file under the root', '/IMG_0001.CR3', '/'],
  ])('%s', (_name, path, folder) => {
    expect(folderOfDrop(path)).toBe(folder);
  });
});
