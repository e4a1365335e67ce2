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
 * A folder's read comes in parts: a small first part, so its files are parsed while the
 * rest is still on its way, then parts of `READ_PART` files.
 */
export const FIRST_READ_PART = 1000;
export const READ_PART = 2000;

/** The first part of a read of the folder's task files. */
export function readFirstPart(rootPath: string): Promise<NativeTaskFiles> {
  return invoke<NativeTaskFiles>("vault_read_markdown_files", { rootPath, count: FIRST_READ_PART });
}

let earlyRead: { rootPath: string; answer: Promise<NativeTaskFiles | null> } | null = null;
// The start's own early read while it waits for the default folder's path.
let startAsk: object | null = null;

/** Starts the read of a desktop folder's task files now; the folder's next opening takes it. */
export function readEarly(rootPath: string): void {
  if (!isShellPresent() || rootPath === "" || earlyRead?.rootPath === rootPath) return;
  // A failed early read is asked again by the opening, which then reports its failure.
  const answer = readFirstPart(rootPath).catch(() => null);
  earlyRead = { rootPath, answer };
}

export function dropEarlyRead(): void {
  earlyRead = null;
  startAsk = null;
}

/** The early read of `rootPath`, if one is waiting; it is let go either way. */
export function takeEarlyRead(rootPath: string): Promise<NativeTaskFiles | null> | null {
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
