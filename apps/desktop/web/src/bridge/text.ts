/** The text the page shows for a failure: an error's message, else the failure itself as text. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** A count with its noun, singular for exactly one: "1 photo", "0 photos", "12 photos". */
export function counted(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** The display name of a folder: its last path component, with "/" and "\" alike and trailing ones ignored. */
export function baseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut < 0 ? trimmed : trimmed.slice(cut + 1);
}

/**
 * The failure with a secret blanked out of its text. Native error texts are shown to the user as they come; one
 * that happens to quote the device key must not put it on the screen.
 */
export function withoutSecret(failure: unknown, secret: string): unknown {
  if (!secret) return failure;
  const text = errorText(failure);
  return text.includes(secret) ? text.split(secret).join('…') : failure;
}
