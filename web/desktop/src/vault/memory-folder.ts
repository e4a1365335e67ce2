// A folder kept in memory with the handle interface of the browser's File System Access
// API, and the browser vault over it: an in-memory vault for tests of everything above the
// file mechanics. Lookups fail the way the browser's do (NotFoundError for a missing entry,
// TypeMismatchError for a file where a folder is asked for and the other way round).

import { createBrowserVault, type BrowserVaultOptions, type VaultDirectoryHandle, type VaultFileData, type VaultFileHandle, type VaultWritable } from "./browser-adapter";
import type { BrowserRoot, BrowserVault } from "./desktop-adapter";

interface FileNode {
  kind: "file";
  bytes: Uint8Array;
  lastModified: number;
}

interface FolderNode {
  kind: "directory";
  /** Entries by their key (the name, or its lower-case form on a folder that ignores case). */
  entries: Map<string, { name: string; node: FileNode | FolderNode }>;
}

export interface MemoryFolderOptions {
  /** Modification times of written files. */
  now?: () => number;
  /** Two spellings that differ only in letter case name one entry, as on some disks. */
  ignoreCase?: boolean;
}

function failure(name: string, message: string): Error {
  return new DOMException(message, name) as Error;
}

function checkName(name: string): void {
  if (name === "" || name === "." || name === ".." || name.includes("/") || name.includes("\\")) {
    throw new TypeError(`Name is not allowed: ${name}`);
  }
}

class MemoryFileHandle implements VaultFileHandle {
  readonly kind = "file";

  constructor(
    readonly name: string,
    readonly node: FileNode,
    private readonly now: () => number,
  ) {}

  async getFile(): Promise<VaultFileData> {
    const bytes = this.node.bytes.slice();
    return { size: bytes.length, lastModified: this.node.lastModified, arrayBuffer: async () => bytes.buffer };
  }

  async createWritable(): Promise<VaultWritable> {
    const chunks: Uint8Array[] = [];
    let open = true;
    return {
      write: async (data) => {
        if (!open) throw failure("InvalidStateError", "The stream is closed.");
        chunks.push(data.slice());
      },
      // Like the browser, the file changes only when the stream is closed.
      close: async () => {
        open = false;
        const size = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const chunk of chunks) {
          bytes.set(chunk, at);
          at += chunk.length;
        }
        this.node.bytes = bytes;
        this.node.lastModified = this.now();
      },
      abort: async () => {
        open = false;
      },
    };
  }

  async isSameEntry(other: VaultFileHandle | VaultDirectoryHandle): Promise<boolean> {
    return other instanceof MemoryFileHandle && other.node === this.node;
  }
}

class MemoryFolderHandle implements VaultDirectoryHandle {
  readonly kind = "directory";

  constructor(
    readonly name: string,
    private readonly node: FolderNode,
    private readonly options: Required<MemoryFolderOptions>,
  ) {}

  private key(name: string): string {
    checkName(name);
    return this.options.ignoreCase ? name.toLowerCase() : name;
  }

  async getDirectoryHandle(name: string, options: { create?: boolean } = {}): Promise<VaultDirectoryHandle> {
    const key = this.key(name);
    let entry = this.node.entries.get(key);
    if (!entry) {
      if (!options.create) throw failure("NotFoundError", `No folder named ${name}.`);
      entry = { name, node: { kind: "directory", entries: new Map() } };
      this.node.entries.set(key, entry);
    }
    if (entry.node.kind !== "directory") throw failure("TypeMismatchError", `${name} is a file.`);
    return new MemoryFolderHandle(entry.name, entry.node, this.options);
  }

  async getFileHandle(name: string, options: { create?: boolean } = {}): Promise<VaultFileHandle> {
    const key = this.key(name);
    let entry = this.node.entries.get(key);
    if (!entry) {
      if (!options.create) throw failure("NotFoundError", `No file named ${name}.`);
      entry = { name, node: { kind: "file", bytes: new Uint8Array(), lastModified: this.options.now() } };
      this.node.entries.set(key, entry);
    }
    if (entry.node.kind !== "file") throw failure("TypeMismatchError", `${name} is a folder.`);
    return new MemoryFileHandle(entry.name, entry.node, this.options.now);
  }

  async removeEntry(name: string, options: { recursive?: boolean } = {}): Promise<void> {
    const key = this.key(name);
    const entry = this.node.entries.get(key);
    if (!entry) throw failure("NotFoundError", `No entry named ${name}.`);
    if (entry.node.kind === "directory" && entry.node.entries.size > 0 && !options.recursive) {
      throw failure("InvalidModificationError", `${name} is not empty.`);
    }
    this.node.entries.delete(key);
  }

  async *values(): AsyncIterable<VaultFileHandle | VaultDirectoryHandle> {
    for (const { name, node } of [...this.node.entries.values()]) {
      yield node.kind === "file"
        ? new MemoryFileHandle(name, node, this.options.now)
        : new MemoryFolderHandle(name, node, this.options);
    }
  }
}

export function createMemoryFolder(name = "vault", options: MemoryFolderOptions = {}): VaultDirectoryHandle {
  return new MemoryFolderHandle(name, { kind: "directory", entries: new Map() }, {
    now: options.now ?? Date.now,
    ignoreCase: options.ignoreCase ?? false,
  });
}

export interface MemoryVault extends BrowserVault {
  /** The folder the vault opens; give it to `outsideFilesOver` to act as another program. */
  folder: VaultDirectoryHandle;
  root: BrowserRoot;
}

/** A browser vault over a folder in memory; opening it "picks" that folder. */
export function createMemoryVault(options: BrowserVaultOptions & MemoryFolderOptions = {}): MemoryVault {
  const folder = createMemoryFolder("vault", options);
  const vault = createBrowserVault({ ...options, pickFolder: async () => folder });
  return { ...vault, folder, root: { kind: "browser", handle: folder } };
}
