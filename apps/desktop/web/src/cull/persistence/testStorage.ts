// A storage for tests with a small room, counted in characters of keys and values as web storage counts them,
// that refuses a write beyond it the way a full local storage does.
export class RoomStorage implements Storage {
  private readonly items = new Map<string, string>();
  writes = 0;
  /** Set to make every write fail with this, as a storage switched off does. */
  refusal: DOMException | null = null;

  constructor(public room: number) {}

  get length(): number {
    return this.items.size;
  }

  used(): number {
    let total = 0;
    for (const [k, v] of this.items) total += k.length + v.length;
    return total;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.refusal) throw this.refusal;
    const old = this.items.get(key);
    const after = this.used() - (old === undefined ? 0 : key.length + old.length) + key.length + value.length;
    if (after > this.room) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    this.items.set(key, String(value));
    this.writes += 1;
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  clear(): void {
    this.items.clear();
  }
}
