// Local storage of this installation's preferences. Storage may be missing, full or
// throwing (private modes, a broken profile); every read then gives its default and
// every write is dropped, so the UI keeps working on what it holds in memory.

/** Every local-storage key of the web UI begins with this. */
export const STORAGE_PREFIX = "priomark-ai-next.";

export const STORAGE_KEYS = {
  appSettings: `${STORAGE_PREFIX}appSettings`,
  showEmptyGuide: `${STORAGE_PREFIX}showEmptyGuide`,
  weekInReviewWeek: `${STORAGE_PREFIX}weekInReviewWeek`,
  vaultPath: `${STORAGE_PREFIX}vaultPath`,
  recentVaultPaths: `${STORAGE_PREFIX}recentVaultPaths`,
  lastCrash: `${STORAGE_PREFIX}lastCrash`,
} as const;

/** The part of the Storage interface used here. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

// `undefined`: the web view's own storage; `null`: tests asked for "no storage".
let replaced: KeyValueStorage | null | undefined;

/** Puts a storage in place of the web view's (tests); `undefined` restores it. */
export function setWebStorage(storage: KeyValueStorage | null | undefined): void {
  replaced = storage;
}

/** The web view's local storage, or null when it cannot be reached. */
export function webStorage(): KeyValueStorage | null {
  if (replaced !== undefined) return replaced;
  try {
    if (typeof window === "undefined") return null;
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null when there is none or storage fails. */
export function readStored(key: string): string | null {
  try {
    return webStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores a text; a failure is dropped. */
export function writeStored(key: string, value: string): void {
  try {
    webStorage()?.setItem(key, value);
  } catch {
    // A full or unreachable storage loses this write; the value stays in memory.
  }
}

/** An in-memory storage, optionally one whose every call throws (tests). */
export function memoryStorage(initial: Record<string, string> = {}, failing = false): KeyValueStorage & {
  data: Map<string, string>;
} {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem(key: string) {
      if (failing) throw new Error("storage unavailable");
      return data.has(key) ? data.get(key)! : null;
    },
    setItem(key: string, value: string) {
      if (failing) throw new Error("QuotaExceededError");
      data.set(key, String(value));
    },
  };
}
