import { invoke } from './core';

// The platform's secure credential storage holds exactly one item for the page: the device key.

export function storeSecret(secret: string): Promise<void> {
  return invoke<void>('credentials.store', { secret });
}

export async function readSecret(): Promise<string | null> {
  const answer = await invoke<unknown>('credentials.read');
  return typeof answer === 'string' ? answer : null;
}

export function deleteSecret(): Promise<void> {
  return invoke<void>('credentials.delete');
}
