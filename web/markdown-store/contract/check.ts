// Small assertions for the vault contract, which runs under Vitest and also inside a
// browser page where no test runner is loaded.

export class CheckFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "CheckFailure";
  }
}

function show(value: unknown): string {
  try {
    return JSON.stringify(value, (_key, inner) => (inner instanceof Uint8Array ? `<${inner.length} bytes>` : inner));
  } catch {
    return String(value);
  }
}

function same(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (a instanceof Uint8Array && b instanceof Uint8Array) {
    return a.length === b.length && a.every((byte, index) => byte === b[index]);
  }
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a).filter((key) => (a as Record<string, unknown>)[key] !== undefined);
  const keysB = Object.keys(b).filter((key) => (b as Record<string, unknown>)[key] !== undefined);
  if (keysA.length !== keysB.length) return false;
  return keysA.every((key) => same((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

export const check = {
  ok(condition: unknown, what: string): void {
    if (!condition) throw new CheckFailure(what);
  },
  equal(actual: unknown, expected: unknown, what: string): void {
    if (!same(actual, expected)) throw new CheckFailure(`${what}: expected ${show(expected)}, got ${show(actual)}`);
  },
  match(actual: string, pattern: RegExp, what: string): void {
    if (!pattern.test(actual)) throw new CheckFailure(`${what}: ${show(actual)} does not match ${pattern}`);
  },
  async rejects(promise: Promise<unknown>, message: string, what: string): Promise<void> {
    try {
      await promise;
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      if (text !== message) throw new CheckFailure(`${what}: failed with ${show(text)}, expected ${show(message)}`);
      return;
    }
    throw new CheckFailure(`${what}: did not fail`);
  },
};
