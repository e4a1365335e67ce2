// The browser vault: outside the desktop shell, the vault is a folder the user picks with
// the browser's directory picker, and this adapter does the native store's file work on
// its handles: same layout and names, the same protection of outside changes by content
// hash with conflict and displaced copies, the same trash and matrix list. Files are
// copied and hashed as bytes, so a file is never altered by being decoded and encoded.

import {
  LAYOUT_FOLDERS,
  MAX_TASK_FILE_BYTES,
  TASK_FOLDERS,
  VAULT_PATHS,
  createVaultOperations,
  decodeTaskText,
  failureText,
  formatVaultMessage,
  hasConflictMarkers,
  readVaultListing,
  samePath,
  type KeptFile,
  type StoredFile,
  type TextFileWrite,
  type TextFileWritten,
  type VaultFiles,
  type VaultListing,
  type VaultOperations,
} from "../../../markdown-store";
import { translate } from "../i18n/translate";
import type { OpenOptions } from "../controller/types";
import type { BrowserRoot, BrowserVault } from "./desktop-adapter";

// The parts of the File System Access API the adapter uses; the browser's handles have
// this shape, and so has the in-memory folder of the tests.

export interface VaultFileData {
  readonly size: number;
  readonly lastModified: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface VaultWritable {
  write(data: Uint8Array): Promise<void>;
  close(): Promise<void>;
  abort?(reason?: unknown): Promise<void>;
}

export interface VaultFileHandle {
  readonly kind: "file";
  readonly name: string;
  getFile(): Promise<VaultFileData>;
  createWritable(): Promise<VaultWritable>;
  isSameEntry?(other: VaultFileHandle | VaultDirectoryHandle): Promise<boolean>;
}

export interface VaultDirectoryHandle {
  readonly kind: "directory";
  readonly name: string;
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<VaultDirectoryHandle>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<VaultFileHandle>;
  removeEntry(name: string, options?: { recursive?: boolean }): Promise<void>;
  values(): AsyncIterable<VaultFileHandle | VaultDirectoryHandle>;
}

export interface BrowserVaultOptions {
  /** The directory picker; the browser's own, in read-write mode, by default. */
  pickFolder?: () => Promise<VaultDirectoryHandle>;
  /** The digest of the web view; none when it offers no `crypto.subtle`. */
  subtle?: Pick<SubtleCrypto, "digest"> | null;
  /** Milliseconds for copy and trash names. */
  now?: () => number;
}

const MAX_MATRIX_LIST_BYTES = 262_144;
const encoder = new TextEncoder();

function webSubtle(): Pick<SubtleCrypto, "digest"> | null {
  const crypto = (globalThis as { crypto?: { subtle?: SubtleCrypto } }).crypto;
  return crypto?.subtle ?? null;
}

/** The browser offers folder access and a digest to check files for outside changes. */
export function browserVaultSupported(): boolean {
  const picker = (globalThis as { showDirectoryPicker?: unknown }).showDirectoryPicker;
  return typeof picker === "function" && webSubtle() !== null;
}

function isNotFound(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === "NotFoundError";
}

/** The names of a vault-relative path; names that would leave the folder are refused. */
function namesOf(path: string): string[] {
  const names = path.split("/");
  if (names.some((name) => name === "" || name === "." || name === ".." || name.includes("\\"))) {
    throw new Error(formatVaultMessage("notTaskFile", { path }));
  }
  return names;
}

function isTaskName(name: string, conflicts: boolean): boolean {
  return name.endsWith(".md") && !name.startsWith(".") && name.includes(".conflict-") === conflicts;
}

/** A file's stem and extension, split at its last "." (none at the start: all stem, "md"). */
function splitName(name: string): { stem: string; extension: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { stem: name.slice(0, dot), extension: name.slice(dot + 1) } : { stem: name, extension: "md" };
}

function lenientText(bytes: Uint8Array): string {
  return new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
}

/** The file mechanics of one picked folder. */
export function browserVaultFiles(root: VaultDirectoryHandle, options: BrowserVaultOptions = {}): VaultFiles {
  const now = options.now ?? Date.now;
  const subtle = options.subtle === undefined ? webSubtle() : options.subtle;

  async function sha256Hex(bytes: Uint8Array): Promise<string> {
    if (!subtle) throw new Error(translate("vault.browserNoCrypto"));
    const digest = new Uint8Array(await subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
    return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
  }

  async function folder(names: readonly string[], create: boolean): Promise<VaultDirectoryHandle | null> {
    let current = root;
    for (const name of names) {
      try {
        current = await current.getDirectoryHandle(name, { create });
      } catch (error) {
        if (!create && isNotFound(error)) return null;
        throw error;
      }
    }
    return current;
  }

  async function fileAt(path: string): Promise<VaultFileHandle | null> {
    const names = namesOf(path);
    const parent = await folder(names.slice(0, -1), false);
    if (!parent) return null;
    try {
      return await parent.getFileHandle(names[names.length - 1]);
    } catch (error) {
      if (isNotFound(error)) return null;
      throw error;
    }
  }

  async function bytesOf(handle: VaultFileHandle): Promise<Uint8Array> {
    return new Uint8Array(await (await handle.getFile()).arrayBuffer());
  }

  async function writeBytes(path: string, bytes: Uint8Array): Promise<number> {
    const names = namesOf(path);
    const parent = (await folder(names.slice(0, -1), true)) as VaultDirectoryHandle;
    const handle = await parent.getFileHandle(names[names.length - 1], { create: true });
    const writable = await handle.createWritable();
    try {
      await writable.write(bytes);
    } catch (error) {
      await writable.abort?.(error).catch(() => undefined);
      throw error;
    }
    await writable.close();
    try {
      return (await handle.getFile()).lastModified;
    } catch {
      return 0;
    }
  }

  async function removeFile(path: string): Promise<void> {
    const names = namesOf(path);
    const parent = await folder(names.slice(0, -1), false);
    if (!parent) return;
    try {
      await parent.removeEntry(names[names.length - 1]);
    } catch (error) {
      if (!isNotFound(error)) throw error;
    }
  }

  /** Whether a name is taken in a folder, by a file or by a folder. */
  async function taken(parent: VaultDirectoryHandle, name: string): Promise<boolean> {
    try {
      await parent.getFileHandle(name);
      return true;
    } catch (error) {
      return !isNotFound(error);
    }
  }

  /** Keeps bytes in the first free name the naming rule gives, in the given folder. */
  async function keepFree(folderPath: string, nameFor: (counter: number) => string, bytes: Uint8Array) {
    const parent = (await folder(folderPath === "" ? [] : namesOf(folderPath), true)) as VaultDirectoryHandle;
    for (let counter = 1; ; counter += 1) {
      const name = nameFor(counter);
      if (await taken(parent, name)) continue;
      const path = folderPath === "" ? name : `${folderPath}/${name}`;
      await writeBytes(path, bytes);
      return path;
    }
  }

  /** A conflict or displaced copy beside the file, named with the time in milliseconds. */
  function keepCopy(path: string, bytes: Uint8Array): Promise<string> {
    const cut = path.lastIndexOf("/");
    const { stem, extension } = splitName(path.slice(cut + 1));
    const stamp = Math.max(0, Math.floor(now()));
    return keepFree(
      cut < 0 ? "" : path.slice(0, cut),
      (counter) => `${stem}.conflict-${stamp}${counter === 1 ? "" : `-${counter}`}.${extension}`,
      bytes,
    );
  }

  async function sameFile(a: VaultFileHandle, b: VaultFileHandle | null): Promise<boolean> {
    // On a folder that ignores letter case two spellings name one file; moving it from one
    // to the other must not delete what was just written.
    return b !== null && typeof a.isSameEntry === "function" && (await a.isSameEntry(b));
  }

  /** Every file under the task folders with a task (or a conflict copy) name, walk order. */
  async function walk(conflicts: boolean): Promise<{ path: string; handle: VaultFileHandle }[]> {
    const found: { path: string; handle: VaultFileHandle }[] = [];
    const visit = async (dir: VaultDirectoryHandle, prefix: string): Promise<void> => {
      for await (const entry of dir.values()) {
        const path = `${prefix}/${entry.name}`;
        if (entry.kind === "directory") await visit(entry, path);
        else if (isTaskName(entry.name, conflicts)) found.push({ path, handle: entry });
      }
    };
    for (const top of TASK_FOLDERS) {
      const dir = await folder([top], false);
      if (dir) await visit(dir, top);
    }
    return found;
  }

  /** A kept copy's text; bytes that are not UTF-8 are listed with the reason, never repaired. */
  function keptText(bytes: Uint8Array): KeptFile {
    try {
      return { content: decodeTaskText(bytes) };
    } catch (error) {
      return { content: lenientText(bytes), error: failureText(error) };
    }
  }

  return {
    async ensureLayout() {
      for (const path of LAYOUT_FOLDERS) await folder(namesOf(path), true);
      return true;
    },

    async readTaskFiles() {
      const files: StoredFile[] = [];
      const errors: string[] = [];
      for (const { path, handle } of await walk(false)) {
        try {
          const data = await handle.getFile();
          if (data.size > MAX_TASK_FILE_BYTES) {
            errors.push(`${path}: ${formatVaultMessage("tooLarge", { limit: "1 MB" })}`);
            continue;
          }
          const bytes = new Uint8Array(await data.arrayBuffer());
          const content = decodeTaskText(bytes);
          files.push({ path, content, mtimeMs: data.lastModified, contentHash: await sha256Hex(bytes) });
        } catch (error) {
          errors.push(`${path}: ${failureText(error)}`);
        }
      }
      return { files, errors };
    },

    async writeTextFile(request: TextFileWrite): Promise<TextFileWritten> {
      const target = request.relativePath;
      const previous = request.previousPath;
      const expected = request.expectedContentHash.trim();
      const previousFile = previous ? await fileAt(previous) : null;
      const targetFile = await fileAt(target);
      // A file left with merge-conflict markers holds both sides of a change: no write
      // replaces it, moves it or sets it aside.
      for (const [path, handle] of [[previous, previousFile], [target, targetFile]] as const) {
        if (!handle || samePath(path, VAULT_PATHS.matrices)) continue;
        if (hasConflictMarkers(new TextDecoder().decode(await bytesOf(handle)))) {
          throw new Error(`${path}: ${formatVaultMessage("conflictMarkers")}`);
        }
      }
      let protectedPath = previous || target;
      let conflictPath: string | null = null;
      let displacedPath: string | null = null;

      if (expected !== "") {
        const existing = previousFile ? { path: previous, handle: previousFile } : targetFile ? { path: target, handle: targetFile } : null;
        if (!existing) {
          return { written: false, conflictPath, displacedPath, contentHash: expected, mtimeMs: 0, protectedPath };
        }
        protectedPath = existing.path;
        const bytes = await bytesOf(existing.handle);
        if ((await sha256Hex(bytes)) !== expected.toLowerCase()) conflictPath = await keepCopy(existing.path, bytes);
      }

      const content = encoder.encode(request.content);
      const contentHash = await sha256Hex(content);
      const movingPath = previous !== "" && !samePath(previous, target);
      const moving = movingPath && previousFile !== null && !(await sameFile(previousFile, targetFile));
      // A file the app never read is not overwritten unseen either; the matrix list is the
      // app's own file, rewritten whole.
      const unseen = previous === "" && expected === "" && !samePath(target, VAULT_PATHS.matrices);
      if (targetFile && (moving || unseen)) {
        const bytes = await bytesOf(targetFile);
        if ((await sha256Hex(bytes)) !== contentHash) displacedPath = await keepCopy(target, bytes);
      }

      const mtimeMs = await writeBytes(target, content);
      if (moving) await removeFile(previous);
      return { written: true, conflictPath, displacedPath, contentHash, mtimeMs, protectedPath };
    },

    async deleteTaskFile(relativePath) {
      if (!relativePath) return;
      const handle = await fileAt(relativePath);
      if (!handle) return;
      const bytes = await bytesOf(handle);
      const name = relativePath.slice(relativePath.lastIndexOf("/") + 1);
      const stem = (name.endsWith(".md") ? name.slice(0, -3) : name) || "task";
      const stamp = Math.max(0, Math.floor(now()));
      await keepFree(VAULT_PATHS.trash, (counter) => `${stem}--deleted-${stamp}${counter === 1 ? "" : `-${counter}`}.md`, bytes);
      await removeFile(relativePath);
    },

    async listConflictCopies() {
      const copies: (KeptFile & { path: string })[] = [];
      for (const { path, handle } of await walk(true)) {
        const data = await handle.getFile();
        if (data.size > MAX_TASK_FILE_BYTES) continue;
        copies.push({ path, ...keptText(new Uint8Array(await data.arrayBuffer())) });
      }
      return copies.sort((a, b) => a.path.localeCompare(b.path));
    },

    async listTrash() {
      const trash = await folder(namesOf(VAULT_PATHS.trash), false);
      if (!trash) return [];
      const entries: (KeptFile & { name: string })[] = [];
      for await (const entry of trash.values()) {
        if (entry.kind !== "file" || !entry.name.endsWith(".md")) continue;
        const data = await entry.getFile();
        if (data.size > MAX_TASK_FILE_BYTES) continue;
        entries.push({ name: entry.name, ...keptText(new Uint8Array(await data.arrayBuffer())) });
      }
      return entries;
    },

    async removeTrashFile(name) {
      if (name === "" || name.includes("/") || name.includes("\\") || name.startsWith(".") || !name.endsWith(".md")) {
        throw new Error(formatVaultMessage("notInTrash", { name }));
      }
      await removeFile(`${VAULT_PATHS.trash}/${name}`);
    },

    async readMatrices() {
      const handle = await fileAt(VAULT_PATHS.matrices);
      if (!handle) return null;
      const data = await handle.getFile();
      if (data.size > MAX_MATRIX_LIST_BYTES) throw new Error(`${VAULT_PATHS.matrices} is not a matrix list this app wrote.`);
      try {
        return decodeTaskText(new Uint8Array(await data.arrayBuffer()));
      } catch (error) {
        throw new Error(`${VAULT_PATHS.matrices}: ${failureText(error)}`);
      }
    },
  };
}

function rootHandle(root: BrowserRoot): VaultDirectoryHandle {
  return root.handle as VaultDirectoryHandle;
}

function browserPicker(): Promise<VaultDirectoryHandle> {
  const picker = (globalThis as { showDirectoryPicker?: (options: { mode: string }) => Promise<VaultDirectoryHandle> })
    .showDirectoryPicker;
  if (typeof picker !== "function" || webSubtle() === null) return Promise.reject(new Error(translate("vault.cannotChoose")));
  return picker({ mode: "readwrite" });
}

/** The browser vault: its operations, and a full read for re-reads. */
export function createBrowserVault(options: BrowserVaultOptions = {}): BrowserVault {
  const pickFolder = options.pickFolder ?? browserPicker;
  const operations: VaultOperations<BrowserRoot, OpenOptions> = createVaultOperations<BrowserRoot, OpenOptions>({
    files: (root) => browserVaultFiles(rootHandle(root), options),
    // The picker is always shown: a browser keeps no folder from one visit to the next.
    chooseRoot: async () => ({ kind: "browser", handle: await pickFolder() }),
  });
  return {
    operations,
    readVaultTasks: (root): Promise<VaultListing> => readVaultListing(browserVaultFiles(rootHandle(root), options)),
  };
}
