// The last opened desktop vault and the recent ones. Linux file systems are
// case-sensitive, so two spellings that differ only in case are two folders.

import { textOf } from "../../../core";
import { readStored, STORAGE_KEYS, writeStored } from "./storage";

export const MAX_RECENT_PATHS = 5;

export function normalizeRecentPaths(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const result: string[] = [];
  for (const item of list) {
    const path = textOf(item).trim();
    if (!path || result.includes(path)) continue;
    result.push(path);
    if (result.length === MAX_RECENT_PATHS) break;
  }
  return result;
}

export function withRecentPath(list: unknown, path: string): string[] {
  return normalizeRecentPaths([path, ...normalizeRecentPaths(list)]);
}

export function withoutRecentPath(list: unknown, path: string): string[] {
  const removed = textOf(path).trim();
  return normalizeRecentPaths(list).filter((item) => item !== removed);
}

const LEGACY_VAULT = /[\\/]com\.priomarkai\.dedu[\\/]task vault$/i;

/** A path an older version used as its default; never opened at start nor offered. */
export function isLegacyVaultPath(path: string): boolean {
  return LEGACY_VAULT.test(path);
}

/** The folder remembered from the last run, when the start may open it; else "". */
export function rememberedStartPath(): string {
  const last = readVaultPath();
  return last.trim() !== "" && !isLegacyVaultPath(last) ? last : "";
}

export function readVaultPath(): string {
  return readStored(STORAGE_KEYS.vaultPath) ?? "";
}

export function writeVaultPath(path: string): void {
  writeStored(STORAGE_KEYS.vaultPath, path);
}

export function readStoredRecentPaths(): string[] {
  try {
    const text = readStored(STORAGE_KEYS.recentVaultPaths);
    return text === null ? [] : normalizeRecentPaths(JSON.parse(text));
  } catch {
    return [];
  }
}

export function writeRecentVaultPaths(list: unknown): void {
  writeStored(STORAGE_KEYS.recentVaultPaths, JSON.stringify(normalizeRecentPaths(list)));
}

/** The last path followed by the stored list. */
export function readRecentVaultPaths(): string[] {
  return withRecentPath(readStoredRecentPaths(), readVaultPath());
}

/** Makes the path the last one and the first of the recent list; answers the list. */
export function rememberVaultPath(path: string): string[] {
  const list = withRecentPath(readRecentVaultPaths(), path);
  writeVaultPath(path);
  writeRecentVaultPaths(list);
  return list;
}
