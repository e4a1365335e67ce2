// Crash records and the error report users copy. A record keeps no file path and no text of
// the user's tasks: the stored, copied and logged forms are redacted, so a report can be
// shared as it is.
import { version as manifestVersion } from "../../../package.json";
import { cutCodeUnits, type Task } from "../../../core";
import { invoke, isShellPresent } from "../bridge/bridge";
import { STORAGE_KEYS, webStorage, type KeyValueStorage } from "../settings/storage";

export const APP_VERSION: string = typeof manifestVersion === "string" ? manifestVersion : "";

export const CRASH_SOURCES = {
  interface: "The interface stopped and showed the recovery screen",
  dialog: "A dialog stopped and was replaced by an error message",
  background: "Background work failed while the interface kept running",
} as const;

export type CrashSource = keyof typeof CRASH_SOURCES;

// Own keys only: a stored "constructor" or "toString" is no source.
function isCrashSource(value: unknown): value is CrashSource {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(CRASH_SOURCES, value);
}

export interface CrashRecord {
  message: string;
  at: string;
  name: string;
  version: string;
  source: CrashSource;
  stack: string;
}

const MESSAGE_LIMIT = 500;
const STACK_LIMIT = 4_000;

// A drive path (C:\ or C:/, the letter not inside a word) or a UNC path, its folders, and
// the last name, which runs over blanks up to a stopping character; a full stop is part of
// it only when something other than a blank, stop, comma or ")" follows.
const WINDOWS_PATH =
  /(?:(?<![A-Za-z])[A-Za-z]:|\\\\[^\\/\s]+)[\\/](?:[^\\/:*?"<>|\r\n]+[\\/])*(?:[^\\/:*?"<>|\r\n.,()]|\.(?![\s.,)]))*/g;
// The absolute paths of this platform ("/home/…" or "~/…"), named by the same rule. A slash
// inside a word, a URL or a markup tag ("and/or", "app://host/x.js", "</b>") starts none.
const POSIX_PATH =
  /(?:(?<![\w~])~|(?<![\w.:/~<\\-]))\/(?=[^\s/])(?:[^/:*?"<>|\r\n]+\/)*(?:[^/:*?"<>|\r\n.,()]|\.(?![\s.,)]))*/g;
// A file: address, up to a blank, a quote or a bracket, leaving a full stop or comma before
// one, and a line and column, outside.
const FILE_URL = /\bfile:[^\s"'<>()]*?(?=[.,;]?(?:[\s"'<>()]|$)|:\d+(?::\d+)?(?:[\s"'<>()]|$))/gi;
// A task file's vault path, blanks in its names included: a hand-named file keeps the words
// of its title in the name.
const TASK_FILE = /(?:\b(?:tasks|archive)|\.priomark)\/[^\r\n:"'<>|]*?\.md\b/gi;
// A task file's name on its own, such as a trash copy's.
const TASK_FILE_NAME = /(?<![^\s"'(])[^\s/\\:"'<>|()]+\.md\b/gi;

export function redactPaths(text: string): string {
  return text
    .replace(FILE_URL, "<path>")
    .replace(WINDOWS_PATH, "<path>")
    .replace(POSIX_PATH, "<path>")
    .replace(TASK_FILE, "<task file>")
    .replace(TASK_FILE_NAME, "<task file>");
}

// ---------------------------------------------------------------------------------------
// Task text

const TASK_TEXT = "<task text>";
// Stands for a redacted part until the end, so that a short text cannot be found again
// inside the words of a placeholder.
const MARK = "\u0000";
// Shorter texts are common words; taking them out would leave no message to read.
const SHORTEST_TASK_TEXT = 3;
// The app's own sentences put a task's title in typographic quotes, and the vault's
// deleted-outside sentence in straight ones.
const QUOTED_TITLE = /“[^”\n]*”/g;
const DELETED_TITLE = /"[^\n]*?" was deleted outside the app/g;
const WORD_CHARACTER = /[\p{L}\p{N}_]/u;

/** What a report must not carry, as the page knows it when the report is made. */
export interface PrivateTexts {
  /** Titles, notes and their lines, tags, captures. */
  taskTexts: Iterable<string>;
  /** Folders such as the vault's. */
  paths: Iterable<string>;
}

let privateTextSource: () => PrivateTexts = () => ({ taskTexts: [], paths: [] });

/** Where the private texts come from (the controller's state); read only when a report is made. Answers the removal. */
export function setPrivateTextSource(source: () => PrivateTexts): () => void {
  privateTextSource = source;
  return () => {
    if (privateTextSource === source) privateTextSource = () => ({ taskTexts: [], paths: [] });
  };
}

/** The texts of tasks that a report must not carry. */
export function taskTexts(tasks: readonly Task[]): string[] {
  const texts: string[] = [];
  for (const task of tasks) {
    texts.push(task.title, task.notes, ...task.notes.split("\n"), ...task.tags, task.ai?.originalText ?? "");
  }
  return texts;
}

interface KnownTexts {
  taskTexts: string[];
  paths: string[];
}

/** Each text once, trimmed, the longest first, so that a text holding another goes as a whole. */
function longestFirst(values: Iterable<string>, shortest: number): string[] {
  const unique = new Set<string>();
  for (const value of values) {
    const trimmed = typeof value === "string" ? value.trim() : "";
    if (trimmed.length >= shortest) unique.add(trimmed);
  }
  return [...unique].sort((a, b) => b.length - a.length);
}

function knownTexts(texts?: PrivateTexts): KnownTexts {
  try {
    const source = texts ?? privateTextSource();
    return { taskTexts: longestFirst(source.taskTexts, SHORTEST_TASK_TEXT), paths: longestFirst(source.paths, 2) };
  } catch {
    return { taskTexts: [], paths: [] };
  }
}

/** Replaces each occurrence of `known` in `text` that is not part of a longer word. */
function replaceWhole(text: string, known: string, by: string): string {
  let out = "";
  let from = 0;
  for (let at = text.indexOf(known); at >= 0; at = text.indexOf(known, at + 1)) {
    if (at < from) continue;
    const end = at + known.length;
    const joined =
      (WORD_CHARACTER.test(known[0]) && WORD_CHARACTER.test(text[at - 1] ?? "")) ||
      (WORD_CHARACTER.test(known[known.length - 1]) && WORD_CHARACTER.test(text[end] ?? ""));
    if (joined) continue;
    out += text.slice(from, at) + by;
    from = end;
  }
  return from === 0 ? text : out + text.slice(from);
}

/**
 * What a report may keep of a message or a stack: the known folders, the user's task texts
 * (by default those of the private-text source) and every form of path are replaced by
 * placeholders, and the rest of the text stays.
 */
export function redactReport(text: string, texts?: PrivateTexts): string {
  return redactKnown(text, knownTexts(texts));
}

function redactKnown(text: string, known: KnownTexts): string {
  let out = text;
  for (const path of known.paths) if (out.includes(path)) out = out.split(path).join("<path>");
  out = out.replace(QUOTED_TITLE, `“${MARK}”`).replace(DELETED_TITLE, `"${MARK}" was deleted outside the app`);
  for (const value of known.taskTexts) if (out.includes(value)) out = replaceWhole(out, value, MARK);
  return redactPaths(out).split(MARK).join(TASK_TEXT);
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function normalizeCrashRecord(value: unknown): CrashRecord | null {
  if (!value || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  // A cut inside a surrogate pair would leave text the native log refuses.
  const known = knownTexts();
  const message = cutCodeUnits(redactKnown(text(record.message), known).trim(), MESSAGE_LIMIT);
  const at = text(record.at).trim();
  if (message === "" || at === "") return null;
  const source = record.source;
  return {
    message,
    at,
    name: text(record.name).trim() || "Error",
    version: text(record.version).trim(),
    source: isCrashSource(source) ? source : "interface",
    stack: cutCodeUnits(redactKnown(text(record.stack), known), STACK_LIMIT),
  };
}

/** The error's own message, its text form, or "Unknown error" when there is no error. */
export function errorMessageOf(error: unknown): string {
  if (error === null || error === undefined) return "Unknown error";
  const own = error && typeof error === "object" && "message" in error ? text((error as { message?: unknown }).message) : "";
  if (own !== "") return own;
  try {
    return String(error);
  } catch {
    return "";
  }
}

export function crashRecordFromError(error: unknown, version: string, time: Date = new Date(), source: CrashSource = "interface"): CrashRecord | null {
  const fields = error && typeof error === "object" ? (error as { name?: unknown; stack?: unknown }) : {};
  return normalizeCrashRecord({
    message: errorMessageOf(error),
    at: time.toISOString(),
    name: text(fields.name),
    version,
    source,
    stack: text(fields.stack),
  });
}

export function readLastCrash(storage: KeyValueStorage | null = webStorage()): CrashRecord | null {
  try {
    const stored = storage?.getItem(STORAGE_KEYS.lastCrash);
    return stored ? normalizeCrashRecord(JSON.parse(stored)) : null;
  } catch {
    return null;
  }
}

export function saveLastCrash(record: unknown, storage: KeyValueStorage | null = webStorage()): boolean {
  const normal = normalizeCrashRecord(record);
  if (!normal || !storage) return false;
  try {
    storage.setItem(STORAGE_KEYS.lastCrash, JSON.stringify(normal));
    return true;
  } catch {
    return false;
  }
}

export function clearLastCrash(storage: KeyValueStorage | null = webStorage()): void {
  try {
    (storage as Partial<Storage> | null)?.removeItem?.(STORAGE_KEYS.lastCrash);
  } catch {
    // Nothing to clear, or storage is unreachable.
  }
}

export function formatErrorReport(record: CrashRecord | null): string {
  if (!record) return "";
  const lines = [
    "Priomark AI error report",
    `Version: ${record.version || "unknown"}`,
    `When: ${record.at}`,
    `Where: ${CRASH_SOURCES[isCrashSource(record.source) ? record.source : "interface"]}`,
    `Error: ${record.name}: ${record.message}`,
  ];
  if (record.stack !== "") lines.push("", record.stack);
  return lines.join("\n").trim();
}

/** Writes the report to the application log; not awaited, and a failure is dropped. */
export function logRendererError(record: CrashRecord | null): void {
  if (!record || !isShellPresent()) return;
  invoke("app_log_renderer_error", { report: formatErrorReport(record) }).catch(() => undefined);
}

/** Records failures the interface survives; answers the removal of both listeners. */
export function installGlobalErrorHooks(
  target: Window,
  version: string,
  storage: KeyValueStorage | null = webStorage(),
  onRecord?: (record: CrashRecord | null) => void,
): () => void {
  const record = (error: unknown) => {
    if (errorMessageOf(error).startsWith("ResizeObserver loop")) return;
    const crash = crashRecordFromError(error, version, new Date(), "background");
    saveLastCrash(crash, storage);
    onRecord?.(crash);
  };
  const onError = (event: ErrorEvent) => {
    // A cross-origin script's failure carries nothing to report.
    if ((event.error === undefined || event.error === null) && /^Script error\.?$/.test(event.message ?? "")) return;
    record(event.error ?? event.message);
  };
  const onRejection = (event: PromiseRejectionEvent) => record(event.reason);
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return () => {
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
