// The task file: a frontmatter block, a level-one heading with the title, and the notes.
// This is the one place that turns a task record into file text and back. A rewrite keeps
// what another tool or the user put into the file: key order, unknown keys, comments.

import {
  UNTITLED_TASK,
  buildTask,
  getOwn,
  isKeyMap,
  normalizeRecurrence,
  oneLineTitle,
  systemClock,
  type Clock,
  type KeyMap,
  type Task,
  wellFormedText,
} from "../core";
import { TOO_LARGE_LIMIT, VaultMessageError } from "./vaultMessages";
import { mergeFrontmatter, parseFrontmatter, parseScalar, plainDecimal, putEntry, renderYaml, scalarText } from "./yaml";

export const MAX_TASK_FILE_BYTES = 1_048_576;
export const TASK_SCHEMA_VERSION = 1;

const KNOWN_STATUSES = new Set(["active", "completed", "archived"]);
const TRUE_WORDS = new Set(["true", "yes", "on", "y"]);

/** Strict UTF-8; a leading byte order mark is kept here and dropped by the parser. */
export function decodeTaskText(bytes: Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new VaultMessageError("notUtf8");
  }
}

export function readFlag(value: unknown): boolean {
  if (typeof value === "boolean") return value;
  if (typeof value === "number") return value !== 0;
  return TRUE_WORDS.has(scalarText(value).trim().toLowerCase());
}

/** Pieces of a flow list text, split at commas outside quotes. */
function flowPieces(inner: string): string[] {
  const pieces: string[] = [];
  let piece = "";
  let quote = "";
  for (const char of inner) {
    if (quote !== "") {
      if (char === quote) quote = "";
    } else if (char === '"' || char === "'") {
      quote = char;
    } else if (char === ",") {
      pieces.push(piece);
      piece = "";
      continue;
    }
    piece += char;
  }
  pieces.push(piece);
  return pieces;
}

export function readTags(value: unknown): string[] {
  if (Array.isArray(value)) {
    const tags: string[] = [];
    for (const item of value) if (item !== null && item !== undefined && item !== "") tags.push(scalarText(item));
    return tags;
  }
  if (value === null || value === undefined || isKeyMap(value)) return [];
  const text = scalarText(value).trim();
  if (text === "") return [];
  if (!(text.startsWith("[") && text.endsWith("]"))) return [text];
  return flowPieces(text.slice(1, -1))
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .map((piece) => {
      const read = parseScalar(piece);
      return read === null ? "null" : scalarText(read);
    })
    .filter((tag) => tag !== "");
}

export function headingTitle(body: string): string {
  for (const line of body.split("\n")) {
    if (line.startsWith("# ")) return line.slice(2).trim();
  }
  return "";
}

export function normalizeNotes(text: string): string {
  return notesFrom(text.includes("\r") ? text.replace(/\r\n/g, "\n") : text, 0);
}

/** The notes of a file's body: the text after its heading (when that is the title) and one empty line. */
export function notesFromBody(body: string, frontmatterTitle: string | null): string {
  const text = body.includes("\r") ? body.replace(/\r\n/g, "\n") : body;
  if (!text.startsWith("# ")) return notesFrom(text, 0);
  const headingEnd = text.indexOf("\n");
  const end = headingEnd < 0 ? text.length : headingEnd;
  // The usual heading is the title exactly; telling that needs no copy of it.
  const titled = end - 2 === frontmatterTitle?.length && text.startsWith(frontmatterTitle, 2);
  if (frontmatterTitle !== null && !titled && text.slice(2, end).trim() !== frontmatterTitle) {
    return notesFrom(text, 0);
  }
  if (headingEnd < 0) return "";
  return notesFrom(text, text.charCodeAt(headingEnd + 1) === 10 ? headingEnd + 2 : headingEnd + 1);
}

// ASCII's blanks and line ends, as trimEnd takes them.
const isAsciiBlank = (code: number): boolean => code === 32 || (code >= 9 && code <= 13);

/**
 * The notes in a text without CR LF pairs, from `from` on: without the blank lines before
 * them and the blanks after them. A file is read by the thousand at start, so the usual
 * notes (no blank lines before them) are cut out once, rather than sliced and then trimmed.
 */
function notesFrom(text: string, from: number): string {
  let notes = text;
  let start = from;
  // Blank lines at the start go; the test spares the pattern for the usual text.
  const first = text.charCodeAt(from);
  if (first === 32 || first === 9 || first === 10) {
    notes = text.slice(from).replace(/^(?:[ \t]*\n)+/, "");
    start = 0;
  }
  let end = notes.length;
  while (end > start && isAsciiBlank(notes.charCodeAt(end - 1))) end -= 1;
  const cut = notes.slice(start, end);
  // Blanks past ASCII are trimmed too.
  return end > start && notes.charCodeAt(end - 1) > 127 ? cut.trimEnd() : cut;
}

/** A number field: texts are read as numbers, and anything that is none or no number is 0. */
function numberOf(value: unknown): number {
  const number = typeof value === "number" ? value : Number(scalarText(value));
  return Number.isFinite(number) ? number : 0;
}

// The reader looks its fields up by name directly: none of the names it reads is one that
// every object inherits, so a name the map does not have reads as undefined, as with
// `getOwn`. (A file is read by the thousand at start; the indirection showed.)

/** A key's value as text; none for a key the map does not have. */
function textAt(map: KeyMap, key: string): string {
  return scalarText(map[key]);
}

function mapAt(map: KeyMap, key: string): KeyMap {
  const value = map[key];
  return isKeyMap(value) ? value : {};
}

function isEmptyRecurrence(value: unknown): boolean {
  return (
    value === null || value === undefined || value === "" || (isKeyMap(value) && Object.keys(value).length === 0)
  );
}

function checkReadable(frontmatter: KeyMap): void {
  const version = frontmatter["schema_version"];
  const versionNumber = typeof version === "number" ? version : Number(scalarText(version));
  if (Number.isFinite(versionNumber) && versionNumber > TASK_SCHEMA_VERSION) {
    throw new VaultMessageError("newerFormat", {
      version: typeof version === "string" ? version : plainDecimal(versionNumber),
    });
  }
  const status = textAt(frontmatter, "status");
  if (status !== "" && !KNOWN_STATUSES.has(status.toLowerCase())) {
    throw new VaultMessageError("unknownStatus", { status });
  }
  const recurrence = frontmatter["recurrence"];
  if (!isEmptyRecurrence(recurrence) && normalizeRecurrence(recurrence) === null) {
    throw new VaultMessageError("unreadableRepeat");
  }
}

// Git writes these lines around the two sides of a change it could not merge, with a
// label after a blank or none. A "=======" line between them is also a Markdown heading
// underline, so only the opening and closing lines tell a conflict apart.
const CONFLICT_MARKERS = ["<<<<<<<", ">>>>>>>"];

/** Whether a line of the text opens or closes a merge conflict ("<<<<<<< HEAD", ">>>>>>> theirs"). */
export function hasConflictMarkers(text: string): boolean {
  for (const marker of CONFLICT_MARKERS) {
    for (let at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
      if (at > 0 && text.charCodeAt(at - 1) !== 10) continue;
      const after = text.charCodeAt(at + marker.length);
      // The end of the text, of the line (LF, or CR of CR LF), or a blank before the label.
      if (Number.isNaN(after) || after === 10 || after === 13 || after === 32) return true;
    }
  }
  return false;
}

/**
 * The task record of a file's text. Failures are raised with the English vault sentence;
 * the reader that knows the file puts its path in front. `frontmatter`, when given, is the
 * key map of the text's frontmatter read already (as `parseFrontmatter` reads it).
 */
export function parseTaskFile(text: string, path = "", clock: Clock = systemClock, frontmatter?: KeyMap): Task {
  const unmarked = text.startsWith("\ufeff") ? text.slice(1) : text;
  const normal = unmarked.includes("\r") ? unmarked.replace(/\r\n/g, "\n") : unmarked;
  // Either side of an unmerged change could be the task; reading one would hide the other,
  // and a rewrite would lose it.
  if (hasConflictMarkers(normal)) throw new VaultMessageError("conflictMarkers");
  if (!normal.startsWith("---\n")) throw new VaultMessageError("missingFrontmatter");
  const close = normal.indexOf("\n---\n", 4);
  if (close < 0) throw new VaultMessageError("unterminatedFrontmatter");
  const frontmatterText = normal.slice(4, close);
  const map = frontmatter ?? parseFrontmatter(frontmatterText);
  return taskOf(map, frontmatterText, normal.slice(close + 5), path, clock);
}

/**
 * The task record of a file whose frontmatter was read elsewhere and is, line for line,
 * what `renderYaml` writes for `frontmatter`: `body` is the text after it (after the
 * "---" line that closes it). The record keeps no text of the frontmatter; a rewrite
 * writes it again from the map.
 */
export function parseTaskBody(body: string, frontmatter: KeyMap, path = "", clock: Clock = systemClock): Task {
  // The writer's lines start with a key or blanks, so a conflict's markers can only be here.
  if (hasConflictMarkers(body)) throw new VaultMessageError("conflictMarkers");
  return taskOf(frontmatter, null, body, path, clock);
}

function taskOf(map: KeyMap, frontmatterText: string | null, rest: string, path: string, clock: Clock): Task {
  const body = rest.startsWith("\n") ? rest.slice(1) : rest;
  checkReadable(map);

  const titleValue = map["title"];
  const frontmatterTitle = oneLineTitle(scalarText(titleValue)) || null;
  const title = frontmatterTitle ?? (headingTitle(body) || UNTITLED_TASK);
  const idValue = map["id"];
  const id = idValue === 0 ? "" : scalarText(idValue);
  const statusText = textAt(map, "status");
  const completed = readFlag(map["completed"]);
  const ai = mapAt(map, "ai");
  const confidenceValue = ai["confidence"];
  const confidence =
    confidenceValue === null || confidenceValue === undefined ? 1 : Number(scalarText(confidenceValue));
  const recurrence = map["recurrence"];

  const task = buildTask(
    {
      id,
      title,
      matrixId: textAt(map, "matrix_id"),
      quadrant: map["quadrant"],
      status: statusText !== "" ? statusText.toLowerCase() : completed ? "completed" : "active",
      completed,
      position: numberOf(map["position"]),
      priority: textAt(map, "priority"),
      due: textAt(map, "due"),
      dueTime: textAt(map, "due_time"),
      scheduledStart: textAt(map, "scheduled_start"),
      scheduledEnd: textAt(map, "scheduled_end"),
      reminderEnabled: readFlag(map["reminder_enabled"]),
      reminderAt: textAt(map, "reminder_at"),
      snoozedUntil: textAt(map, "snoozed_until"),
      lastNotifiedAt: textAt(map, "last_notified_at"),
      recurrence: isKeyMap(recurrence) ? recurrence : null,
      recurrenceLastCompletedAt: textAt(map, "recurrence_last_completed_at"),
      createdAt: textAt(map, "created"),
      updatedAt: textAt(map, "updated"),
      completedAt: textAt(map, "completed_at"),
      notes: notesFromBody(body, frontmatterTitle),
      tags: readTags(map["tags"]),
      source: textAt(map, "source") || (readFlag(ai["classified"]) ? "ai" : "manual"),
      ai: {
        classified: readFlag(ai["classified"]),
        // A confidence that is no number reads as the default rather than as NaN, which
        // has no written form.
        confidence: Number.isFinite(confidence) ? confidence : 1,
        reason: textAt(ai, "reason"),
        provider: textAt(ai, "provider"),
        model: textAt(ai, "model"),
        originalText: textAt(ai, "original_text"),
        rewritten: readFlag(ai["rewritten"]),
        userCorrected: readFlag(ai["user_corrected"]),
      },
      path,
      frontmatter: map,
      frontmatterText,
    },
    clock,
  );
  if (id === "") throw new VaultMessageError("missingId");
  return task;
}

function schemaVersion(previous: KeyMap): number {
  const value = getOwn(previous, "schema_version");
  const number = typeof value === "number" ? value : Number(scalarText(value));
  return scalarText(value) !== "" && Number.isFinite(number) && number !== 0 ? number : TASK_SCHEMA_VERSION;
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The key map a record is written as, in the order of a new file. */
function frontmatterMap(task: Task, title: string, previous: KeyMap): KeyMap {
  const map: KeyMap = {};
  const put = (key: string, value: unknown): void => {
    map[key] = value;
  };
  put("schema_version", schemaVersion(previous));
  put("id", task.id);
  put("title", title);
  put("matrix_id", task.matrixId || null);
  put("quadrant", task.quadrant);
  put("status", task.status);
  put("completed", Boolean(task.completed));
  put("position", finiteOr(task.position, 0));
  put("priority", task.priority || "normal");
  put("due", task.due || null);
  put("due_time", task.dueTime || null);
  put("scheduled_start", task.scheduledStart || null);
  put("scheduled_end", task.scheduledEnd || null);
  put("reminder_enabled", Boolean(task.reminderEnabled));
  put("reminder_at", task.reminderAt || null);
  put("snoozed_until", task.snoozedUntil || null);
  put("last_notified_at", task.lastNotifiedAt || null);
  put("recurrence", isKeyMap(task.recurrence) ? task.recurrence : {});
  put("recurrence_last_completed_at", task.recurrenceLastCompletedAt || null);
  put("created", task.createdAt || null);
  put("updated", task.updatedAt || null);
  put("completed_at", task.completedAt || null);
  put("source", task.source || "manual");
  put("tags", Array.isArray(task.tags) ? task.tags : []);

  const previousAi = getOwn(previous, "ai");
  const ai: KeyMap = {};
  if (isKeyMap(previousAi)) for (const key of Object.keys(previousAi)) putEntry(ai, key, previousAi[key]);
  const block = isKeyMap(task.ai) ? task.ai : ({} as Partial<Task["ai"]>);
  ai.classified = Boolean(block.classified);
  ai.confidence = finiteOr(block.confidence, 1);
  ai.reason = block.reason || null;
  ai.provider = block.provider || null;
  ai.model = block.model || null;
  ai.original_text = block.originalText || null;
  ai.rewritten = Boolean(block.rewritten);
  ai.user_corrected = Boolean(block.userCorrected);
  put("ai", ai);
  return map;
}

/**
 * The key map of a file whose frontmatter has the keys of a new one (`frontmatterMap`'s, in
 * its order, and so has its "ai" map), from that map's values in that order, the "ai" map's
 * as a list of their own: a folder's read sends only those of such a file. Null when the
 * values are no such list.
 */
export function writtenFrontmatter(values: unknown): KeyMap | null {
  if (!Array.isArray(values) || values.length !== 25) return null;
  const ai: unknown = values[24];
  if (!Array.isArray(ai) || ai.length !== 8) return null;
  // One literal, so every such map has the same shape.
  return {
    schema_version: values[0],
    id: values[1],
    title: values[2],
    matrix_id: values[3],
    quadrant: values[4],
    status: values[5],
    completed: values[6],
    position: values[7],
    priority: values[8],
    due: values[9],
    due_time: values[10],
    scheduled_start: values[11],
    scheduled_end: values[12],
    reminder_enabled: values[13],
    reminder_at: values[14],
    snoozed_until: values[15],
    last_notified_at: values[16],
    recurrence: values[17],
    recurrence_last_completed_at: values[18],
    created: values[19],
    updated: values[20],
    completed_at: values[21],
    source: values[22],
    tags: values[23],
    ai: {
      classified: ai[0],
      confidence: ai[1],
      reason: ai[2],
      provider: ai[3],
      model: ai[4],
      original_text: ai[5],
      rewritten: ai[6],
      user_corrected: ai[7],
    },
  };
}

/** The file text of a record; `previous` is the record's own frontmatter map. */
export function serializeTaskFile(task: Task, previous: KeyMap = {}): string {
  // The heading and the notes are stored as UTF-8, which has no form for half a surrogate
  // pair; the frontmatter title must match the heading, so both get the stored form.
  const title = wellFormedText(oneLineTitle(task.title)) || UNTITLED_TASK;
  const notes = normalizeNotes(wellFormedText(typeof task.notes === "string" ? task.notes : ""));
  // A record read without its frontmatter's text had exactly the text its map renders.
  const previousText =
    task.frontmatterText === null
      ? renderYaml(isKeyMap(task.frontmatter) ? task.frontmatter : {}).join("\n")
      : task.frontmatterText || "";
  const frontmatter = mergeFrontmatter(previousText, frontmatterMap(task, title, previous), previous);
  const head = `---\n${frontmatter}\n---\n\n# ${title}\n`;
  const text = notes === "" ? head : `${head}\n${notes}\n`;
  // A file over the size limit would not be read again, and its task would drop out of the
  // list; such a change is refused instead. A UTF-8 byte is at most three per code unit.
  if (text.length * 3 > MAX_TASK_FILE_BYTES && utf8Length(text) > MAX_TASK_FILE_BYTES) {
    throw new VaultMessageError("tooLarge", { limit: TOO_LARGE_LIMIT });
  }
  return text;
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}
