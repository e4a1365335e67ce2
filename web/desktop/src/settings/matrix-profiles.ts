// Matrix profiles: the matrix spaces a user can switch between. Every operation
// answers a new list and leaves its input alone, because the lists are shared with
// rendered screens and with jobs of the write queue.

import { cutCodeUnits, DEFAULT_MATRIX_ID, getOwn, isKeyMap, matrixIdFromName, normalizeMatrixId, textOf } from "../../../core";

export const MATRIX_TEMPLATES = ["general", "school", "work", "custom"] as const;
export type MatrixTemplate = (typeof MATRIX_TEMPLATES)[number];

export interface MatrixProfile {
  id: string;
  name: string;
  template: MatrixTemplate | (string & {});
  createdAt: string;
}

export const DEFAULT_MATRIX_NAME = "General";
export const MATRIX_NAME_MAX = 40;
const MATRIX_ID_MAX = 48;

export const GENERAL_PROFILE: Readonly<MatrixProfile> = Object.freeze({
  id: DEFAULT_MATRIX_ID,
  name: DEFAULT_MATRIX_NAME,
  template: "general",
  createdAt: "",
});

export const DEFAULT_MATRIX_PROFILES: readonly MatrixProfile[] = Object.freeze([GENERAL_PROFILE]);

/** First present, non-null value among the keys of a stored entry. */
function firstOf(entry: Record<string, unknown>, ...keys: string[]): unknown {
  for (const key of keys) {
    const value = getOwn(entry, key);
    if (value !== undefined && value !== null) return value;
  }
  return undefined;
}

export function normalizeMatrixTemplate(value: unknown): MatrixTemplate {
  const text = value === undefined || value === null ? "custom" : textOf(value).toLowerCase();
  return (MATRIX_TEMPLATES as readonly string[]).includes(text) ? (text as MatrixTemplate) : "custom";
}

/** side-project → "Side Project", q_2 → "Q 2". */
export function matrixTitleFromId(id: unknown): string {
  const text = textOf(id) || DEFAULT_MATRIX_ID;
  const title = text
    .split(/[-_]+/)
    .filter((part) => part !== "")
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(" ");
  return title || "Matrix";
}

function storedName(entry: Record<string, unknown>, id: string): string {
  const name = textOf(firstOf(entry, "name", "label")).trim();
  return cutCodeUnits(name || matrixTitleFromId(id), MATRIX_NAME_MAX);
}

/** The stored profile list made valid: General first, unique ids, names at most 40 long. */
export function normalizeMatrixProfiles(list: unknown): MatrixProfile[] {
  const entries = Array.isArray(list) ? list : [];
  const idOf = (entry: Record<string, unknown>) => normalizeMatrixId(firstOf(entry, "id", "matrix_id", "name"));
  const storedGeneral = entries.find((e) => isKeyMap(e) && idOf(e) === DEFAULT_MATRIX_ID) as
    | Record<string, unknown>
    | undefined;
  const result: MatrixProfile[] = [
    { ...GENERAL_PROFILE, name: storedGeneral ? storedName(storedGeneral, DEFAULT_MATRIX_ID) : DEFAULT_MATRIX_NAME },
  ];
  const taken = new Set([DEFAULT_MATRIX_ID]);
  for (const entry of entries) {
    if (!isKeyMap(entry)) continue;
    const id = idOf(entry);
    if (taken.has(id)) continue;
    taken.add(id);
    result.push({
      id,
      name: storedName(entry, id),
      template: normalizeMatrixTemplate(firstOf(entry, "template", "type")),
      createdAt: textOf(firstOf(entry, "createdAt", "created_at")),
    });
  }
  return result;
}

/** The matrices the screens show: the stored ones, General, and every matrix tasks name. */
export function mergeMatrixProfiles(
  profiles: readonly Partial<MatrixProfile>[] | unknown,
  tasks: readonly { matrixId?: unknown }[] = [],
): MatrixProfile[] {
  const list: MatrixProfile[] = [];
  const seen = new Set<string>();
  for (const entry of Array.isArray(profiles) ? profiles : []) {
    if (!isKeyMap(entry)) continue;
    const id = normalizeMatrixId(getOwn(entry, "id"));
    if (seen.has(id)) continue;
    seen.add(id);
    const template = getOwn(entry, "template");
    list.push({
      id,
      name: textOf(getOwn(entry, "name")).trim() || matrixTitleFromId(id),
      template: template === undefined || template === null || template === "" ? (id === DEFAULT_MATRIX_ID ? "general" : "custom") : textOf(template),
      createdAt: textOf(getOwn(entry, "createdAt")),
    });
  }
  if (!seen.has(DEFAULT_MATRIX_ID)) {
    list.unshift({ ...GENERAL_PROFILE });
    seen.add(DEFAULT_MATRIX_ID);
  }
  for (const task of tasks) {
    const id = normalizeMatrixId(task.matrixId);
    if (seen.has(id)) continue;
    seen.add(id);
    list.push({ id, name: matrixTitleFromId(id), template: "custom", createdAt: "" });
  }
  return list;
}

/** The merged list, with the profile appended when its id is not in it yet. */
export function withMatrixProfile(profiles: readonly Partial<MatrixProfile>[], profile: Partial<MatrixProfile>): MatrixProfile[] {
  const list = mergeMatrixProfiles(profiles);
  const id = normalizeMatrixId(profile.id);
  if (list.some((p) => p.id === id)) return list;
  list.push({
    id,
    name: textOf(profile.name).trim() || matrixTitleFromId(id),
    template: profile.template ? textOf(profile.template) : "custom",
    createdAt: textOf(profile.createdAt),
  });
  return list;
}

// The numbered id must itself be a valid id of at most 48 characters: the base gives
// up its tail to make room for "-n".
function numberedId(base: string, n: number): string {
  const suffix = `-${n}`;
  const room = MATRIX_ID_MAX - suffix.length;
  const head = base.slice(0, room).replace(/-+$/, "") || "matrix";
  return normalizeMatrixId(`${head}${suffix}`);
}

/** A new profile with an id no existing profile has. */
export function newMatrixProfile(
  name: unknown,
  template: unknown,
  existing: readonly Partial<MatrixProfile>[],
  now: Date = new Date(),
): MatrixProfile {
  const trimmed = textOf(name).trim() || "Matrix";
  const kind = normalizeMatrixTemplate(template);
  const base = kind === "custom" ? matrixIdFromName(trimmed) : normalizeMatrixId(kind);
  const taken = new Set(existing.map((p) => normalizeMatrixId(p.id)));
  let id = base;
  for (let n = 2; taken.has(id); n++) id = numberedId(base, n);
  return { id, name: cutCodeUnits(trimmed, MATRIX_NAME_MAX), template: kind, createdAt: now.toISOString() };
}

/** The entry of the profile's id gets its fields; without one, the profile is appended. */
export function upsertMatrixProfile<T extends Partial<MatrixProfile>>(list: readonly T[] | unknown, profile: T): T[] {
  const entries = Array.isArray(list) ? (list as T[]) : [];
  let found = false;
  const result = entries.map((entry) => {
    if (entry && entry.id === profile.id) {
      found = true;
      return { ...entry, ...profile };
    }
    return entry;
  });
  if (!found) result.push(profile);
  return result;
}

export function renameMatrixProfile<T extends Partial<MatrixProfile>>(list: readonly T[], id: string, name: unknown): T[] {
  const next = cutCodeUnits(textOf(name).trim(), MATRIX_NAME_MAX);
  if (!next) return [...list];
  return list.map((entry) => (entry.id === id ? { ...entry, name: next } : entry));
}

export function removeMatrixProfile<T extends Partial<MatrixProfile>>(list: readonly T[], id: string): T[] {
  if (id === DEFAULT_MATRIX_ID) return [...list];
  return list.filter((entry) => entry.id !== id);
}

/** The name to show: the catalog's General for an unrenamed General, else the stored name. */
export function matrixDisplayName(profile: Partial<MatrixProfile> | null | undefined, defaultName: string): string {
  if (!profile) return "";
  if (profile.id === DEFAULT_MATRIX_ID && profile.name === DEFAULT_MATRIX_NAME) return defaultName;
  return textOf(profile.name);
}
