// What a drop onto the window opens: the dragged folder itself, or, for a dragged file, the folder holding it.
// A path whose last part ends in a dot and 2 to 5 letters or digits is taken for a file, so a folder named like
// "Set.2024" opens its parent; the native drop event does not say which of the two a path is.

const fileLike = /\.[A-Za-z0-9]{2,5}$/;

export function folderOfDrop(path: string): string {
  if (!fileLike.test(path)) return path;
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0) return path;
  // A file straight under the root keeps the root itself rather than an empty path.
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}
