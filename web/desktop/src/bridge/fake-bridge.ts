// An in-memory stand-in for the desktop shell, for tests. It answers the vault
// commands the way the native store does (approved roots, safe paths, SHA-256 content
// hashes, conflict and displaced copies, `written: false`, the trash and the exact
// sentences the web UI recognises), the event and dialog calls of the shell, and any
// other command a test registers. Nothing here touches a real disk.

import type { BridgeEvent, BridgeEventHandler, NativeBridge, UnlistenFn } from "./bridge";
import { sha256Hex } from "../../../markdown-store/sha256";
import { formatVaultMessage, hasConflictMarkers } from "../../../markdown-store";

type Args = Record<string, unknown>;
type Handler = (args: Args) => unknown;

interface FakeFile {
  bytes: Uint8Array;
  mtimeMs: number;
}

export interface FakeBridgeOptions {
  /** The user's home folder; the default vaults live in its Documents folder. */
  home?: string | null;
  /** Clock for modification times and copy names (milliseconds). */
  now?: () => number;
}

export interface FakeCall {
  cmd: string;
  args: Args;
}

const MAX_TASK_FILE = 1_048_576;
const MAX_MATRICES = 262_144;
const MATRICES_PATH = ".priomark/matrices.json";
const TRASH = ".priomark/trash";
const RESERVED = new Set([
  "CON", "PRN", "AUX", "NUL",
  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
  "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
]);

const encoder = new TextEncoder();

function decodeUtf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

function str(args: Args, key: string, cmd: string): string {
  const value = args[key];
  if (value === undefined) {
    throw `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;
  }
  if (typeof value !== "string") {
    throw `invalid args \`${key}\` for command \`${cmd}\`: invalid type: ${typeof value}, expected a string`;
  }
  return value;
}

function optStr(args: Args, key: string, cmd: string): string | null {
  const value = args[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") {
    throw `invalid args \`${key}\` for command \`${cmd}\`: invalid type: ${typeof value}, expected a string`;
  }
  return value;
}

function parentOf(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

function splitExtension(name: string): { stem: string; extension: string | null } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { stem: name, extension: null };
  return { stem: name.slice(0, dot), extension: name.slice(dot + 1) };
}

function stripTrailingSlashes(text: string): string {
  let end = text.length;
  while (end > 1 && text[end - 1] === "/") end--;
  return text.slice(0, end);
}

/** The one-line form of the folder-permission refusal, as the roots registry words it. */
export function rootNotChosenText(path: string): string {
  return `The app does not have your permission to use the task folder at ${path}. Nothing in it was changed. Choose the folder again to let the app open it.`;
}

export function folderGoneText(path: string): string {
  return `The task folder is no longer at ${path}. It may have been moved, renamed, or deleted. Choose it again in Settings.`;
}

export class FakeBridge implements NativeBridge {
  readonly calls: FakeCall[] = [];
  /** Paths handed to `open` (open, reveal, folders), in order. */
  readonly opened: string[] = [];
  /** Roots `vault_watch` was started for, in order. */
  readonly watched: string[] = [];
  /** Answers of the folder picker, first in first out; an empty queue cancels. */
  readonly folderChoices: (string | null)[] = [];
  /** Answers of the save dialog for backups and exports; an empty queue cancels. */
  readonly saveChoices: (string | null)[] = [];
  /** Button labels the message box answers with; an empty queue answers the last button. */
  readonly messageAnswers: string[] = [];
  /** Message boxes shown, in order. */
  readonly messages: Args[] = [];
  /** Roots of the registry, oldest first. */
  roots: string[] = [];
  pendingAdoption = true;

  private readonly files = new Map<string, FakeFile>();
  private readonly dirs = new Set<string>(["/"]);
  private readonly unreadable = new Set<string>();
  // Daily archives by approved root, as the native side keeps them (seven newest).
  private readonly autoBackups = new Map<string, string[]>();
  private readonly handlers = new Map<string, Handler>();
  private readonly failures: { cmd: string; error: string; when?: (args: Args) => boolean }[] = [];
  private readonly holds = new Map<string, { wait: Promise<void> }[]>();
  private readonly callbacks = new Map<number, BridgeEventHandler>();
  private readonly listeners = new Map<number, { event: string; handler: number }>();
  private nextCallback = 1;
  private nextListener = 1;
  private readonly home: string | null;
  private readonly now: () => number;

  constructor(options: FakeBridgeOptions = {}) {
    this.home = options.home === undefined ? "/home/user" : options.home;
    this.now = options.now ?? (() => Date.now());
  }

  // ----- test controls -------------------------------------------------------------

  /** Answers `cmd` with a handler of the test's own (commands the fake does not model). */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** The next call of `cmd` (matching `when`, if given) fails with `error`. */
  failNext(cmd: string, error: string, when?: (args: Args) => boolean): this {
    this.failures.push({ cmd, error, when });
    return this;
  }

  /**
   * The next call of `cmd` waits until the returned function is called, so tests can
   * hold a command in flight.
   */
  hold(cmd: string): () => void {
    let release = () => {};
    const wait = new Promise<void>((resolve) => {
      release = resolve;
    });
    const list = this.holds.get(cmd) ?? [];
    list.push({ wait });
    this.holds.set(cmd, list);
    return release;
  }

  /** Sends an event to every page listener of that name. */
  emit(event: string, payload: unknown = null): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event !== event) continue;
      const fn = this.callbacks.get(entry.handler);
      fn?.({ event, id, payload } as BridgeEvent);
    }
  }

  /** How many listeners of that event are live. */
  listenerCount(event: string): number {
    let count = 0;
    for (const entry of this.listeners.values()) if (entry.event === event) count++;
    return count;
  }

  /** The default vault folders, first and second. */
  defaultRoots(): string[] {
    if (this.home === null) return [];
    const documents = `${stripTrailingSlashes(this.home)}/Documents`;
    return [`${documents}/Priomark AI`, `${documents}/Priomark AI Dedu`];
  }

  /** Writes a file as another program would (folders made as needed). */
  writeFile(path: string, content: string | Uint8Array, mtimeMs = this.now()): void {
    this.mkdirs(parentOf(path));
    this.files.set(path, { bytes: typeof content === "string" ? encoder.encode(content) : content, mtimeMs });
  }

  readFile(path: string): string | null {
    const file = this.files.get(path);
    return file ? decodeUtf8(file.bytes) : null;
  }

  /** The file's exact bytes, or null when there is none. */
  readBytes(path: string): Uint8Array | null {
    return this.files.get(path)?.bytes.slice() ?? null;
  }

  /** Names of the files directly in a folder, sorted. */
  listFolder(path: string): string[] {
    return this.children(stripTrailingSlashes(path)).files.map(baseName);
  }

  hasFile(path: string): boolean {
    return this.files.has(path);
  }

  removeFile(path: string): void {
    this.files.delete(path);
  }

  /** Removes a folder and everything in it. */
  removeTree(path: string): void {
    const prefix = `${stripTrailingSlashes(path)}/`;
    for (const key of [...this.files.keys()]) if (key.startsWith(prefix)) this.files.delete(key);
    for (const key of [...this.dirs]) if (key === path || key.startsWith(prefix)) this.dirs.delete(key);
  }

  mkdirs(path: string): void {
    let current = stripTrailingSlashes(path);
    while (current && current !== "/" && !this.dirs.has(current)) {
      this.dirs.add(current);
      current = parentOf(current);
    }
  }

  isDir(path: string): boolean {
    return this.dirs.has(stripTrailingSlashes(path));
  }

  /** Reading this file fails with a permission error. */
  makeUnreadable(path: string): void {
    this.unreadable.add(path);
  }

  /** Every file below a folder, as paths relative to it, sorted. */
  listFiles(root: string): string[] {
    const prefix = `${stripTrailingSlashes(root)}/`;
    return [...this.files.keys()]
      .filter((key) => key.startsWith(prefix))
      .map((key) => key.slice(prefix.length))
      .sort();
  }

  // ----- NativeBridge --------------------------------------------------------------

  transformCallback(fn: (...args: never[]) => unknown): number {
    const id = this.nextCallback++;
    this.callbacks.set(id, fn as unknown as BridgeEventHandler);
    return id;
  }

  async listen(event: string, handler: BridgeEventHandler): Promise<UnlistenFn> {
    const id = (await this.invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: this.transformCallback(handler as never),
    })) as number;
    return () => this.invoke("plugin:event|unlisten", { event, eventId: id });
  }

  async invoke(cmd: string, args: Args = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const held = this.holds.get(cmd);
    if (held && held.length > 0) await held.shift()!.wait;
    // A real command answers on a later turn; so does the fake.
    await Promise.resolve();
    const failure = this.failures.findIndex((f) => f.cmd === cmd && (!f.when || f.when(args)));
    if (failure >= 0) {
      const [{ error }] = this.failures.splice(failure, 1);
      throw error;
    }
    const own = this.handlers.get(cmd);
    if (own) return own(args);
    return this.run(cmd, args);
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): Args[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  // ----- commands ------------------------------------------------------------------

  private run(cmd: string, args: Args): unknown {
    switch (cmd) {
      case "plugin:event|listen": {
        const handler = args.handler as number;
        if (typeof args.event !== "string" || !this.callbacks.has(handler)) {
          throw "invalid args for command plugin:event|listen";
        }
        const id = this.nextListener++;
        this.listeners.set(id, { event: args.event, handler });
        return id;
      }
      case "plugin:event|unlisten": {
        const entry = this.listeners.get(args.eventId as number);
        if (entry && entry.event === args.event) {
          this.listeners.delete(args.eventId as number);
          this.callbacks.delete(entry.handler);
        }
        return null;
      }
      case "plugin:dialog|message": {
        this.messages.push(args);
        const answer = this.messageAnswers.shift();
        if (answer !== undefined) return answer;
        const buttons = args.buttons;
        if (buttons === "YesNo") return "No";
        if (buttons === "OkCancel") return "Cancel";
        return "Ok";
      }
      case "vault_default_root":
        return this.defaultRoot();
      case "vault_choose_root":
        return this.chooseRoot(args);
      case "vault_adopt_roots":
        return this.adopt(args);
      case "vault_ensure":
        return this.ensure(this.approved(str(args, "rootPath", cmd)));
      case "vault_read_markdown_files":
        return this.readFiles(this.approved(str(args, "rootPath", cmd)), false);
      case "vault_list_conflict_copies":
        return this.readFiles(this.approved(str(args, "rootPath", cmd)), true);
      case "vault_read_matrices":
        return this.readMatrices(this.approved(str(args, "rootPath", cmd)));
      case "vault_write_text_file":
        return this.writeText(args);
      case "vault_delete_task_file": {
        const root = this.approved(str(args, "rootPath", cmd));
        return this.deleteTaskFile(root, str(args, "relativePath", cmd));
      }
      case "vault_list_trash":
        return this.listTrash(this.approved(str(args, "rootPath", cmd)));
      case "vault_remove_trash_file": {
        const rootText = str(args, "rootPath", cmd);
        const name = str(args, "name", cmd);
        return this.removeTrashFile(this.approved(rootText), name);
      }
      case "vault_open_folder": {
        const root = this.approved(str(args, "rootPath", cmd));
        if (!this.isDir(root)) throw `Vault folder does not exist: ${root}`;
        this.opened.push(root);
        return null;
      }
      case "vault_open_trash_folder": {
        const root = this.approved(str(args, "rootPath", cmd));
        if (!this.isDir(root)) throw `Vault folder does not exist: ${root}`;
        const trash = this.safeJoin(root, TRASH);
        this.mkdirs(trash);
        this.opened.push(trash);
        return null;
      }
      case "vault_open_markdown_file":
      case "vault_reveal_task_file": {
        const root = this.approved(str(args, "rootPath", cmd));
        const path = this.existingMarkdown(root, str(args, "relativePath", cmd));
        this.opened.push(cmd === "vault_reveal_task_file" ? `-R ${path}` : path);
        return null;
      }
      case "vault_watch": {
        const root = this.approved(str(args, "rootPath", cmd));
        this.existingRoot(root);
        this.watched.push(root);
        return null;
      }
      case "vault_backup": {
        const root = this.approved(str(args, "rootPath", cmd));
        if (!this.isDir(root)) throw `Vault folder does not exist: ${root}`;
        const destination = this.saveChoices.shift() ?? null;
        if (destination === null) return null;
        const count = this.listFiles(root).filter(
          (p) => p.startsWith("Tasks/") || p.startsWith("Archive/") || p.startsWith(".priomark/"),
        ).length;
        return { destination, fileCount: count };
      }
      case "vault_auto_backup": {
        const root = this.approved(str(args, "rootPath", cmd));
        const today = str(args, "today", cmd);
        return this.autoBackup(root, today);
      }
      case "vault_open_auto_backup_folder": {
        const root = this.approved(str(args, "rootPath", cmd));
        this.opened.push(this.autoBackupFolder(root));
        return null;
      }
      default:
        throw `Command ${cmd} not found`;
    }
  }

  private autoBackupFolder(root: string): string {
    return `${this.home ?? ""}/.local/share/com.priomarkai.dedu/Backups/${root.split("/").pop() ?? ""}`;
  }

  private autoBackup(root: string, today: string): { created: boolean; latest: string | null; folder: string } {
    const name = `${today}.zip`;
    if (!/^\d{4}-\d{2}-\d{2}\.zip$/.test(name)) throw `${today} is not a date.`;
    if (!this.isDir(root)) throw `Vault folder does not exist: ${root}`;
    const names = this.autoBackups.get(root) ?? [];
    const created = !names.includes(name);
    if (created) names.push(name);
    names.sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
    names.splice(7);
    this.autoBackups.set(root, names);
    return { created, latest: names.length ? names[0].slice(0, -4) : null, folder: this.autoBackupFolder(root) };
  }

  private defaultRoot(): string {
    const [first, second] = this.defaultRoots();
    if (first === undefined) throw "Could not resolve the user home directory.";
    const firstExists = this.isDir(first) || this.files.has(first);
    return !firstExists && this.isDir(second) ? second : first;
  }

  private remember(path: string): void {
    const form = this.spelling(path);
    this.roots = this.roots.filter((r) => this.spelling(r) !== form);
    this.roots.push(path);
    while (this.roots.length > 32) this.roots.shift();
  }

  private chooseRoot(args: Args): string | null {
    str(args, "title", "vault_choose_root");
    optStr(args, "startAt", "vault_choose_root");
    const choice = this.folderChoices.shift() ?? null;
    if (choice === null) return null;
    this.remember(choice);
    this.pendingAdoption = false;
    return choice;
  }

  private adopt(args: Args): string[] {
    const paths = args.paths;
    if (!Array.isArray(paths) || paths.some((p) => typeof p !== "string")) {
      throw "invalid args `paths` for command `vault_adopt_roots`: invalid type: expected a sequence of strings";
    }
    if (!this.pendingAdoption) return [];
    const adopted: string[] = [];
    for (const path of paths as string[]) {
      if (!path.startsWith("/")) continue;
      if (!this.isDir(`${stripTrailingSlashes(path)}/Tasks`)) continue;
      this.remember(path);
      adopted.push(path);
    }
    this.pendingAdoption = false;
    return adopted;
  }

  // Approval compares spellings without letter case, as the registry does; the fake
  // has no links, so the resolved form adds nothing.
  private spelling(path: string): string {
    let text = path.replace(/\//g, "\\");
    while (text.endsWith("\\")) text = text.slice(0, -1);
    return text.toLowerCase();
  }

  private approved(rootText: string): string {
    if (!rootText.startsWith("/")) throw "Vault path must be absolute.";
    if (rootText.includes('"') || rootText.split(/[\\/]/).some((s) => s === "." || s === "..")) {
      throw `The app does not have your permission to use the task folder at ${rootText}, because the path is not written plainly. Nothing in it was changed. Choose the folder again to let the app open it.`;
    }
    const form = this.spelling(rootText);
    for (const candidate of [...this.defaultRoots(), ...this.roots]) {
      if (this.spelling(candidate) === form) return candidate;
    }
    throw rootNotChosenText(rootText);
  }

  private existingRoot(root: string): void {
    if (!this.isDir(root)) throw folderGoneText(root);
  }

  private safeJoin(root: string, relative: string): string {
    if (relative.startsWith("/")) throw `Path must be relative: ${relative}`;
    let joined = stripTrailingSlashes(root);
    const parts = relative.split("/").filter((p) => p !== "" && p !== ".");
    for (const part of parts) {
      const stem = (part.includes(".") ? part.slice(0, part.indexOf(".")) : part).replace(/\s+$/u, "");
      if (
        part === ".." ||
        part.includes(":") ||
        part.includes("\\") ||
        part.endsWith(" ") ||
        part.endsWith(".") ||
        RESERVED.has(stem.toUpperCase())
      ) {
        throw `Unsafe path component in: ${relative}`;
      }
      joined = `${joined === "/" ? "" : joined}/${part}`;
    }
    return joined;
  }

  private display(root: string, path: string): string {
    const prefix = `${stripTrailingSlashes(root)}/`;
    return path.startsWith(prefix) ? path.slice(prefix.length) : path;
  }

  private isTaskFilePath(relative: string): boolean {
    const parts = relative.split(/[\\/]/).filter((p) => p !== "" && p !== ".");
    if (parts.length < 2) return false;
    const first = parts[0].toLowerCase();
    const last = parts[parts.length - 1];
    return (first === "tasks" || first === "archive") && encoder.encode(last).length > 3 && last.toLowerCase().endsWith(".md");
  }

  // Linux file systems are case-sensitive: two spellings are two files.
  private comparable(relative: string): string {
    let text = relative.replace(/\\/g, "/");
    while (text.startsWith("./")) text = text.slice(2);
    return text;
  }

  private children(dir: string): { dirs: string[]; files: string[] } {
    const prefix = dir === "/" ? "/" : `${dir}/`;
    const direct = (key: string) => key.startsWith(prefix) && !key.slice(prefix.length).includes("/");
    return {
      dirs: [...this.dirs].filter(direct).sort(),
      files: [...this.files.keys()].filter(direct).sort(),
    };
  }

  private ensure(root: string): boolean {
    const existed = this.isDir(root);
    for (const sub of ["Tasks/active", "Tasks/completed", "Archive", TRASH]) this.mkdirs(this.safeJoin(root, sub));
    return existed;
  }

  private readFiles(root: string, conflicts: boolean) {
    this.existingRoot(root);
    const files: { path: string; content: string; mtimeMs: number; contentHash: string }[] = [];
    const errors: string[] = [];
    const walk = (dir: string) => {
      const { dirs, files: names } = this.children(dir);
      for (const path of [...names, ...dirs].sort()) {
        if (this.dirs.has(path)) {
          walk(path);
          continue;
        }
        const name = baseName(path);
        const isConflict = name.includes(".conflict-");
        if (encoder.encode(name).length < 3 || !name.endsWith(".md") || name.startsWith(".") || isConflict !== conflicts) {
          continue;
        }
        const shown = this.display(root, path);
        if (this.unreadable.has(path)) {
          errors.push(`${shown}: Permission denied (os error 13)`);
          continue;
        }
        const file = this.files.get(path)!;
        if (file.bytes.length > MAX_TASK_FILE) {
          errors.push(`${shown}: Task file is larger than 1 MB, so the app leaves it unchanged.`);
          continue;
        }
        const content = decodeUtf8(file.bytes);
        if (content === null) {
          errors.push(
            `${shown}: Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.`,
          );
          continue;
        }
        files.push({ path: shown, content, mtimeMs: file.mtimeMs, contentHash: sha256Hex(file.bytes) });
      }
    };
    for (const top of ["Tasks", "Archive"]) {
      const dir = this.safeJoin(root, top);
      if (this.isDir(dir)) walk(dir);
    }
    files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    return { files, errors };
  }

  private readMatrices(root: string): string | null {
    this.existingRoot(root);
    const path = this.safeJoin(root, MATRICES_PATH);
    if (this.isDir(path)) throw `${MATRICES_PATH} is not a matrix list this app wrote.`;
    const file = this.files.get(path);
    if (!file) return null;
    if (file.bytes.length > MAX_MATRICES) throw `${MATRICES_PATH} is not a matrix list this app wrote.`;
    const text = decodeUtf8(file.bytes);
    if (text === null) {
      throw `${MATRICES_PATH}: Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.`;
    }
    return text;
  }

  private copyName(path: string): string {
    const stamp = Math.max(0, Math.floor(this.now()));
    const { stem, extension } = splitExtension(baseName(path));
    const ext = extension ?? "md";
    const dir = parentOf(path);
    for (let n = 1; ; n++) {
      const candidate = `${dir}/${stem}.conflict-${stamp}${n === 1 ? "" : `-${n}`}.${ext}`;
      if (!this.files.has(candidate) && !this.dirs.has(candidate)) return candidate;
    }
  }

  private writeText(args: Args) {
    const cmd = "vault_write_text_file";
    const root = this.approved(str(args, "rootPath", cmd));
    const relativePath = str(args, "relativePath", cmd);
    const content = str(args, "content", cmd);
    const previousRaw = optStr(args, "previousPath", cmd);
    const expectedRaw = optStr(args, "expectedContentHash", cmd);
    const previousPath = previousRaw === "" ? null : previousRaw;

    if (previousPath === null) {
      if (!this.isTaskFilePath(relativePath) && this.comparable(relativePath) !== MATRICES_PATH) {
        throw `Not a task file: ${relativePath}`;
      }
    } else {
      if (!this.isTaskFilePath(relativePath)) throw `Not a task file: ${relativePath}`;
      if (!this.isTaskFilePath(previousPath)) throw `Not a task file: ${previousPath}`;
    }
    const target = this.safeJoin(root, relativePath);
    const previous = previousPath === null ? null : this.safeJoin(root, previousPath);
    const moving = previousPath !== null && this.comparable(previousPath) !== this.comparable(relativePath);
    const bytes = encoder.encode(content);
    const newHash = sha256Hex(bytes);

    // As the native write: a file left with merge-conflict markers is never replaced.
    for (const path of [previous, target]) {
      const file = path === null ? undefined : this.files.get(path);
      if (!file || path === null || this.comparable(this.display(root, path)) === MATRICES_PATH) continue;
      if (hasConflictMarkers(new TextDecoder().decode(file.bytes))) {
        throw `${this.display(root, path)}: ${formatVaultMessage("conflictMarkers")}`;
      }
    }
    const existing = previous && this.files.has(previous) ? previous : this.files.has(target) ? target : null;
    if (existing === null && expectedRaw !== null) {
      return { written: false, conflictPath: null, displacedPath: null, contentHash: expectedRaw.trim(), mtimeMs: 0 };
    }
    let conflictPath: string | null = null;
    let displacedPath: string | null = null;
    if (expectedRaw !== null && existing !== null) {
      const file = this.files.get(existing)!;
      if (sha256Hex(file.bytes) !== expectedRaw.trim().toLowerCase()) {
        const copy = this.copyName(existing);
        this.files.set(copy, { bytes: file.bytes, mtimeMs: this.now() });
        conflictPath = this.display(root, copy);
      }
    }
    // A different file already at the target is kept as a displaced copy when a move
    // replaces it, or when a new file (no previous path, no hash) would overwrite it
    // unseen. The matrix list is the page's own file and is exempt.
    if (this.dirs.has(target)) {
      // The native write reads what sits at a move's target first, and a folder there
      // cannot be read, nor replaced by the rename or the copy fallback.
      const isDirectory = "Is a directory (os error 21)";
      if (moving && existing === previous) throw `read ${target} before move: ${isDirectory}`;
      throw `replace ${target}: ${isDirectory}; copy fallback also failed: ${isDirectory}`;
    }
    const targetFile = this.files.get(target);
    const isMatrices = this.comparable(relativePath) === MATRICES_PATH;
    const guardsTarget =
      (moving && previous !== null && existing === previous) ||
      (previousPath === null && expectedRaw === null && !isMatrices && existing === target);
    if (targetFile && guardsTarget && sha256Hex(targetFile.bytes) !== newHash) {
      const copy = this.copyName(target);
      this.files.set(copy, { bytes: targetFile.bytes, mtimeMs: this.now() });
      displacedPath = this.display(root, copy);
    }
    this.mkdirs(parentOf(target));
    const mtimeMs = this.now();
    this.files.set(target, { bytes, mtimeMs });
    if (moving && previous !== null && previous !== target) this.files.delete(previous);
    return { written: true, conflictPath, displacedPath, contentHash: newHash, mtimeMs };
  }

  private deleteTaskFile(root: string, relativePath: string): null {
    if (!this.isTaskFilePath(relativePath)) throw `Not a task file: ${relativePath}`;
    const path = this.safeJoin(root, relativePath);
    const file = this.files.get(path);
    if (!file) return null;
    const trash = this.safeJoin(root, TRASH);
    this.mkdirs(trash);
    const { stem } = splitExtension(baseName(path));
    const seconds = Math.max(0, Math.floor(this.now() / 1000));
    for (let n = 1; ; n++) {
      const candidate = `${trash}/${stem}--deleted-${seconds}${n === 1 ? "" : `-${n}`}.md`;
      if (!this.files.has(candidate)) {
        this.files.set(candidate, { bytes: file.bytes, mtimeMs: file.mtimeMs });
        break;
      }
    }
    this.files.delete(path);
    return null;
  }

  private listTrash(root: string): { name: string; content: string }[] {
    this.existingRoot(root);
    const trash = this.safeJoin(root, TRASH);
    if (!this.isDir(trash)) return [];
    const out: { name: string; content: string }[] = [];
    for (const path of this.children(trash).files) {
      const name = baseName(path);
      const file = this.files.get(path)!;
      if (encoder.encode(name).length < 3 || file.bytes.length > MAX_TASK_FILE || !name.endsWith(".md")) continue;
      const content = decodeUtf8(file.bytes);
      if (content === null) continue;
      out.push({ name, content });
    }
    return out;
  }

  private removeTrashFile(root: string, name: string): null {
    if (
      name === "" ||
      name.includes("/") ||
      name.includes("\\") ||
      encoder.encode(name).length < 3 ||
      name.startsWith(".") ||
      !name.endsWith(".md")
    ) {
      throw `${name} is not a file in the trash.`;
    }
    this.existingRoot(root);
    const path = `${this.safeJoin(root, TRASH)}/${name}`;
    if (this.dirs.has(path)) throw `${name} is not a file in the trash.`;
    this.files.delete(path);
    return null;
  }

  private existingMarkdown(root: string, relative: string): string {
    const path = this.safeJoin(root, relative);
    if (!this.files.has(path) && !this.dirs.has(path)) throw `Task file does not exist: ${path}`;
    if (splitExtension(baseName(path)).extension !== "md") throw "Only Markdown task files can be opened.";
    return path;
  }
}
