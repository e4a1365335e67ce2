// The read of a desktop folder's task files asked for before the folder's opening, so the
// files are read, and parsed as they come, while the page is still being set up. The
// opening of that folder takes the answer; any read or layout check that comes first lets
// it go, so an answer is never used twice or late. Also how any read's answer becomes the
// files the store takes.

import { isKeyMap, type KeyMap } from "../../../core";
import {
  parseFilesAhead,
  writtenFrontmatter,
  type StoredFile,
  type StoredFiles,
  type StoredPart,
} from "../../../markdown-store";
import { invoke, isShellPresent } from "../bridge/bridge";
import { rememberedStartPath } from "../settings/recent-paths";

/** `NativeTaskFile` of the native read. */
export interface NativeTaskFile {
  path: string;
  /** The file's text, unless it is the slice `contentAt` ([start, length]) of the answer's `texts`. */
  content?: string;
  contentAt?: unknown;
  mtimeMs?: number;
  contentHash?: string;
  frontmatter?: unknown;
  /** In place of `frontmatter`: its values, when it has the keys of a new task file (see `writtenFrontmatter`). */
  frontmatterValues?: unknown;
  /** Set when the text is the one after a frontmatter that `frontmatter` (or `frontmatterValues`) stands for. */
  bodyOnly?: unknown;
}

/** `NativeTaskFiles` of the native read. */
export interface NativeTaskFiles {
  files?: NativeTaskFile[];
  errors?: string[];
  /** Set on a read answered in parts: the texts of most files, one after another. */
  texts?: string;
  /** Set on a read answered in parts: the read the later parts are taken from. */
  readId?: number;
  /** The number of files in that whole read. */
  total?: number;
}

/**
 * A folder's read comes in parts: a first part, whose files are parsed while the rest is on
 * its way, then parts of `READ_PART` files. The native side reads, writes out and hands
 * over each later part while the page parses the ones before it, so the page's wait is
 * mostly the first part's trip. The later parts are smaller than the first: each answer
 * is copied several times on its way (into the shell's script engine, into the message,
 * into the page's engine), and an answer of a quarter of a megabyte or so mostly reuses
 * memory the answers before it let go of, where one of a megabyte takes new pages each
 * time. On a machine where the system is slow to hand out new pages, a large folder's read
 * took noticeably longer with the larger parts, for all their fewer round trips.
 */
export const FIRST_READ_PART = 500;
export const READ_PART = 250;

// Parts on their way at once, so the next ones come in while the page parses (the native
// side reads as many ahead). Not all at once: parts that wait unparsed only hold memory
// and slow the engine.
export const PARTS_AHEAD = 8;

/** A read of a folder's task files: its first part, and the parts after it when it has more. */
export interface FolderRead {
  first: NativeTaskFiles;
  rest: AsyncIterable<StoredPart> | null;
}

/** What a read's caller does with each later part as it comes in, in whatever order. */
export interface PartArrivals {
  /** Whether to go on asking for parts; asked before each part is taken. */
  more(): boolean;
  /** Sees each part taken, before the listing does. */
  arrived(part: StoredPart): void;
}

const EVERY_PART: PartArrivals = { more: () => true, arrived: () => undefined };

/**
 * The parts of a read after its first, yielded in the listing's order. The parts are
 * ranges of the listing: the first one was `FIRST_READ_PART` long, and a range may hold
 * fewer files, as a file that cannot be read gives an error line instead. The first
 * `PARTS_AHEAD` are asked for at once, before the first part is parsed; each part that
 * comes in asks for the next. The native side hands parts over in the order they are
 * ready, which is not always the listing's, so a part is taken (and the next asked for)
 * as soon as it is in, not once the parts before it are.
 */
function laterParts(rootPath: string, first: NativeTaskFiles, arrivals: PartArrivals): AsyncIterable<StoredPart> | null {
  const readId = first.readId;
  const total = Number(first.total) || 0;
  if (typeof readId !== "number" || total <= FIRST_READ_PART) return null;
  const starts: number[] = [];
  for (let from = FIRST_READ_PART; from < total; from += READ_PART) starts.push(from);
  const asked: Promise<StoredPart>[] = [];
  let asking = true;
  const ask = (): Promise<StoredPart> => {
    const from = starts[asked.length];
    const part = invoke<NativeTaskFiles>("vault_read_markdown_files", { rootPath, readId, from, count: READ_PART }).then(
      (answer): StoredPart => ({ files: storedFiles(answer), errors: answer.errors ?? [] }),
      (failure: unknown) => {
        throw failure ?? new Error("The read of the task folder failed.");
      },
    );
    asked.push(part);
    part.then(
      (stored) => {
        if (!asking || !arrivals.more()) {
          asking = false;
          return;
        }
        if (asked.length < starts.length) ask();
        arrivals.arrived(stored);
      },
      // Nothing more is asked for; the listing meets the failure at its part. (Handled
      // here, so a part not waited for yet does not count as unhandled.)
      () => {
        asking = false;
      },
    );
    return part;
  };
  while (asked.length < Math.min(PARTS_AHEAD, starts.length)) ask();
  return {
    async *[Symbol.asyncIterator]() {
      try {
        // A part is always asked for before the listing reaches it, unless the asking
        // stopped; it is asked for then.
        for (let index = 0; index < starts.length; index += 1) yield await (asked[index] ?? ask());
      } finally {
        // A listing that stops taking parts (its opening was given up) asks for no more.
        asking = false;
      }
    },
  };
}

/**
 * A read of the folder's task files: its first part, then, as soon as that is in (and
 * before anyone parses it), the first of the later parts are asked for. The native side
 * is told their size, so it reads them while the first part is on its way.
 */
export async function readFolder(rootPath: string, arrivals: PartArrivals = EVERY_PART): Promise<FolderRead> {
  const args = { rootPath, count: FIRST_READ_PART, nextCount: READ_PART };
  const first = (await invoke<NativeTaskFiles>("vault_read_markdown_files", args)) ?? {};
  return { first, rest: laterParts(rootPath, first, arrivals) };
}

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

/** A file's text: as it came, or its slice of the answer's texts. */
export function contentOf(file: NativeTaskFile, texts: string | undefined): string {
  if (typeof file.content === "string") return file.content;
  const [start, length] = Array.isArray(file.contentAt) ? (file.contentAt as unknown[]) : [];
  if (typeof texts === "string" && isCount(start) && isCount(length) && start + length <= texts.length) {
    return texts.slice(start, start + length);
  }
  throw new Error(`The read of the task folder gave no text for ${file.path}.`);
}

/** The key map a file's record came with, as a map or as the values of a new file's keys; null when none. */
export function frontmatterOf(file: NativeTaskFile): KeyMap | null {
  if (file.frontmatterValues === undefined) return isKeyMap(file.frontmatter) ? file.frontmatter : null;
  const map = writtenFrontmatter(file.frontmatterValues);
  if (map === null) throw new Error(`The read of the task folder gave no frontmatter for ${file.path}.`);
  return map;
}

function storedFiles(answer: NativeTaskFiles): StoredFile[] {
  return (answer.files ?? []).map((file) => {
    // A read in parts reads the frontmatter of most files with them, and of most of those
    // sends only the text after it.
    const frontmatter = frontmatterOf(file);
    return {
      path: file.path,
      content: contentOf(file, answer.texts),
      mtimeMs: Number(file.mtimeMs) || 0,
      contentHash: file.contentHash ?? "",
      ...(frontmatter ? { frontmatter, ...(file.bodyOnly === true ? { bodyOnly: true } : {}) } : {}),
    };
  });
}

/** A read of a folder's task files as the store takes it. */
export function storedRead({ first, rest }: FolderRead): StoredFiles {
  return { files: storedFiles(first), errors: [...(first.errors ?? [])], ...(rest ? { rest } : {}) };
}

/**
 * A read asked for before its opening, parsed as it comes: the first part's files now,
 * each later part's as soon as it is in (see `readEarly`), while the page is still busy
 * with the calls that come before the opening's read; the opening's listing takes the
 * records made.
 */
function parsedRead(folder: FolderRead): StoredFiles {
  const read = storedRead(folder);
  parseFilesAhead(read.files);
  return read;
}

interface EarlyRead {
  rootPath: string;
  answer: Promise<StoredFiles | null>;
  // Let go of without being taken: its later parts are not taken any more.
  dropped: boolean;
}

let earlyRead: EarlyRead | null = null;
// The start's own early read while it waits for the default folder's path.
let startAsk: object | null = null;

/** Starts the read of a desktop folder's task files now; the folder's next opening takes it. */
export function readEarly(rootPath: string): void {
  if (!isShellPresent() || rootPath === "" || earlyRead?.rootPath === rootPath) return;
  if (earlyRead) earlyRead.dropped = true;
  const read: EarlyRead = { rootPath, answer: Promise.resolve(null), dropped: false };
  // A failed early read is asked again by the opening, which then reports its failure.
  // Once let go, it takes no further part.
  const arrivals: PartArrivals = { more: () => !read.dropped, arrived: (part) => parseFilesAhead(part.files) };
  read.answer = readFolder(rootPath, arrivals)
    // Nobody takes a read let go of before its first part came: that part is not parsed.
    .then((folder) => (read.dropped ? null : parsedRead(folder)))
    .catch(() => null);
  earlyRead = read;
}

export function dropEarlyRead(): void {
  if (earlyRead) earlyRead.dropped = true;
  earlyRead = null;
  startAsk = null;
}

/** The early read of `rootPath`, if one is waiting; it is let go either way. */
export function takeEarlyRead(rootPath: string): Promise<StoredFiles | null> | null {
  const taken = earlyRead?.rootPath === rootPath ? earlyRead : null;
  // Taken, it goes on taking its parts for the opening; another folder's is let go.
  if (taken) earlyRead = null;
  dropEarlyRead();
  return taken ? taken.answer : null;
}

/**
 * Starts the read of the folder the start sequence opens: the last one opened, or else the
 * default folder. Runs as the page's script begins, before the rest of it is set up.
 */
export function readStartFolderEarly(): void {
  if (!isShellPresent()) return;
  const last = rememberedStartPath();
  if (last !== "") {
    readEarly(last);
    return;
  }
  const ask = {};
  startAsk = ask;
  invoke<string>("vault_default_root").then(
    (path) => {
      // Not once an opening has taken or let go of the early read meanwhile.
      if (startAsk === ask && typeof path === "string") readEarly(path);
    },
    () => undefined,
  );
}
