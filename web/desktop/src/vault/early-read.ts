// The read of a desktop folder's task files asked for before the folder's opening, so the
// files are read while the page is still being set up. The opening of that folder takes
// the answer; any read or layout check that comes first lets it go, so an answer is never
// used twice or late.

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
 * A folder's read comes in parts: a first part, whose files are parsed while the window is
 * still being built and the rest is on its way (as many as fit there: more files now means
 * fewer to parse once the first frame is out, later ones mean a later start), then parts
 * of `READ_PART` files.
 */
export const FIRST_READ_PART = 2000;
export const READ_PART = 2000;

// Parts asked for before the one being parsed is done, so the next ones are on their way
// meanwhile (the native side reads as many ahead). Not all at once: parts that wait
// unparsed only hold memory and slow the engine.
export const PARTS_AHEAD = 4;

/** A read of a folder's task files: its first part, and the parts after it when it has more. */
export interface FolderRead {
  first: NativeTaskFiles;
  rest: AsyncIterable<NativeTaskFiles> | null;
}

/**
 * The parts of a read after its first, asked for a few ahead of the one being parsed. The
 * parts are ranges of the folder's listing: the first one was `FIRST_READ_PART` long, and
 * a range may hold fewer files, as a file that cannot be read gives an error line instead.
 * The first parts are asked for at once, before the first part is parsed.
 */
function laterParts(rootPath: string, first: NativeTaskFiles): AsyncIterable<NativeTaskFiles> | null {
  const readId = first.readId;
  const total = Number(first.total) || 0;
  if (typeof readId !== "number" || total <= FIRST_READ_PART) return null;
  const starts: number[] = [];
  for (let from = FIRST_READ_PART; from < total; from += READ_PART) starts.push(from);
  const ask = (from: number) => {
    const part = invoke<NativeTaskFiles>("vault_read_markdown_files", { rootPath, readId, from, count: READ_PART });
    // Parts not waited for yet must not count as unhandled when an earlier one fails.
    part.catch(() => undefined);
    return part;
  };
  const asked = starts.slice(0, PARTS_AHEAD).map(ask);
  let next = asked.length;
  return {
    async *[Symbol.asyncIterator]() {
      while (asked.length > 0) {
        const part = await asked.shift()!;
        if (next < starts.length) asked.push(ask(starts[next++]));
        yield part;
      }
    },
  };
}

/**
 * A read of the folder's task files: its first part, then, as soon as that is in (and
 * before anyone parses it), the first of the later parts are asked for. The native side
 * is told their size, so it reads them while the first part is on its way.
 */
export async function readFolder(rootPath: string): Promise<FolderRead> {
  const args = { rootPath, count: FIRST_READ_PART, nextCount: READ_PART };
  const first = (await invoke<NativeTaskFiles>("vault_read_markdown_files", args)) ?? {};
  return { first, rest: laterParts(rootPath, first) };
}

let earlyRead: { rootPath: string; answer: Promise<FolderRead | null> } | null = null;
// The start's own early read while it waits for the default folder's path.
let startAsk: object | null = null;

/** Starts the read of a desktop folder's task files now; the folder's next opening takes it. */
export function readEarly(rootPath: string): void {
  if (!isShellPresent() || rootPath === "" || earlyRead?.rootPath === rootPath) return;
  // A failed early read is asked again by the opening, which then reports its failure.
  const answer = readFolder(rootPath).catch(() => null);
  earlyRead = { rootPath, answer };
}

export function dropEarlyRead(): void {
  earlyRead = null;
  startAsk = null;
}

/** The early read of `rootPath`, if one is waiting; it is let go either way. */
export function takeEarlyRead(rootPath: string): Promise<FolderRead | null> | null {
  const taken = earlyRead?.rootPath === rootPath ? earlyRead.answer : null;
  dropEarlyRead();
  return taken;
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
