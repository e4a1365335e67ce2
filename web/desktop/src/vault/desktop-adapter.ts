// The web UI's side of the native vault store: the file mechanics of a desktop vault
// over the native commands, the opening of a folder (picker, broad-folder warning), the
// folder and file actions, and the facade that dispatches every vault operation on the
// connected root's kind. The rules shared with every vault kind (parsing, duplicates,
// merging write results, restores, undo plans) come from the markdown store.

import { localDayKey, type Task } from "../../../core";
import {
  createVaultOperations,
  readVaultListing,
  type VaultFiles,
  type VaultListing,
  type VaultOperations,
} from "../../../markdown-store";
import { invoke, isShellPresent, message } from "../bridge/bridge";
import { hasFolderAccess } from "../bridge/platform";
import { translate } from "../i18n/translate";
import { contentOf, dropEarlyRead, readEarly, readFolder, storedRead, takeEarlyRead, type NativeTaskFiles } from "./early-read";

export { dropEarlyRead, readEarly };
import type { OpenOptions, VaultRoot } from "../controller/types";
import type { VaultFacade } from "../controller/vault-facade";

export type DesktopRoot = Extract<VaultRoot, { kind: "desktop" }>;
export type BrowserRoot = Extract<VaultRoot, { kind: "browser" }>;

/** `VaultWriteResult` of the native write. */
interface NativeWriteResult {
  written?: boolean;
  conflictPath?: string | null;
  displacedPath?: string | null;
  contentHash?: string;
  mtimeMs?: number;
  /** Every conflict copy the write kept; `conflictPath` is the first. */
  conflictPaths?: string[];
}

/** The failure of a cancelled folder choice, refused warning or cancelled save dialog. */
export function folderChoiceCancelled(): Error {
  const text = "Folder selection was cancelled.";
  if (typeof DOMException === "function") return new DOMException(text, "AbortError") as Error;
  const error = new Error(text);
  error.name = "AbortError";
  return error;
}

/** The file mechanics of one desktop vault, through the native commands. */
export function desktopFiles(rootPath: string): VaultFiles {
  return {
    async ensureLayout() {
      let existed: boolean;
      try {
        existed = await invoke<boolean>("vault_ensure", { rootPath });
      } catch (error) {
        // The opening ends here: the early read, which goes on taking its parts, goes too.
        dropEarlyRead();
        throw error;
      }
      // Folders made just now may have been made while the early read ran: read again.
      if (!existed) dropEarlyRead();
      return existed;
    },
    async readTaskFiles() {
      const early = takeEarlyRead(rootPath);
      return (early && (await early)) ?? storedRead(await readFolder(rootPath));
    },
    async writeTextFile(request) {
      const answer = await invoke<NativeWriteResult>("vault_write_text_file", {
        rootPath,
        relativePath: request.relativePath,
        content: request.content,
        previousPath: request.previousPath || null,
        expectedContentHash: request.expectedContentHash || null,
      });
      return {
        written: answer?.written !== false,
        conflictPath: answer?.conflictPath || null,
        displacedPath: answer?.displacedPath || null,
        contentHash: answer?.contentHash ?? "",
        mtimeMs: Number(answer?.mtimeMs) || 0,
        conflictPaths: (answer?.conflictPaths ?? []).filter((path) => typeof path === "string" && path !== ""),
      };
    },
    async deleteTaskFile(relativePath) {
      await invoke("vault_delete_task_file", { rootPath, relativePath });
    },
    async listConflictCopies() {
      const answer = (await invoke<NativeTaskFiles>("vault_list_conflict_copies", { rootPath })) ?? {};
      return (answer.files ?? []).map((file) => ({ path: file.path, content: contentOf(file, answer.texts) }));
    },
    async listTrash() {
      const answer = await invoke<{ name: string; content: string }[] | null>("vault_list_trash", { rootPath });
      return (answer ?? []).map((file) => ({ name: file.name, content: file.content }));
    },
    async removeTrashFile(name) {
      await invoke("vault_remove_trash_file", { rootPath, name });
    },
    readMatrices: () => invoke<string | null>("vault_read_matrices", { rootPath }),
  };
}

// ----- broad folders ------------------------------------------------------------------

const BROAD_LAST_SEGMENTS = new Set(["desktop", "documents", "downloads", "onedrive", "users", "home"]);

/** Trimmed, "\" as "/", no trailing "/". */
export function normalizeFolderPath(path: string): string {
  return path.trim().replace(/\\/g, "/").replace(/\/+$/, "");
}

/** A folder too broad to hold a vault: a root, a home folder, Documents and the like. */
export function isBroadFolder(path: string | null | undefined): boolean {
  const raw = String(path ?? "").trim();
  if (!raw) return false;
  const normalized = normalizeFolderPath(raw);
  if (!normalized) return true;
  if (/^[a-z]:\/?$/i.test(normalized)) return true;
  const segments = normalized
    .split("/")
    .filter((s) => s !== "")
    .map((s) => s.toLowerCase());
  if (segments.length <= 2) return true;
  if (BROAD_LAST_SEGMENTS.has(segments[segments.length - 1])) return true;
  // A user's home folder: "Users" right above the last segment.
  const users = segments.indexOf("users");
  return users >= 0 && users === segments.length - 2;
}

export function broadFolderMessage(path: string): string {
  return [
    translate("vault.broadFolder", { path }),
    translate("vault.broadFolderCreates"),
    translate("vault.broadFolderConfirm"),
  ].join("\n\n");
}

/** Asks before using a broad folder; only "Yes" goes on, a failing box counts as No. */
export async function confirmBroadFolder(path: string): Promise<boolean> {
  try {
    return (await message(broadFolderMessage(path), { kind: "warning", buttons: "YesNo" })) === "Yes";
  } catch {
    return false;
  }
}

/** The folder a desktop vault opening uses: given, the default, or picked. */
export async function chooseDesktopRoot(options: OpenOptions): Promise<DesktopRoot> {
  let path = options.rootPath ?? "";
  if (options.useDefault) path = await invoke<string>("vault_default_root");
  if (!path) {
    const args: Record<string, unknown> = { title: translate("vault.chooseTitle") };
    if (options.chooseFrom) args.startAt = options.chooseFrom;
    const chosen = await invoke<string | null>("vault_choose_root", args);
    if (chosen === null || chosen === undefined) throw folderChoiceCancelled();
    path = chosen;
  }
  if (!options.trusted && isBroadFolder(path) && !(await confirmBroadFolder(path))) throw folderChoiceCancelled();
  return { kind: "desktop", path };
}

// ----- the desktop operations ---------------------------------------------------------

/** The vault operations of a desktop vault. */
export const desktopOperations: VaultOperations<DesktopRoot, OpenOptions> = createVaultOperations<DesktopRoot, OpenOptions>({
  files: (root) => desktopFiles(root.path),
  chooseRoot: chooseDesktopRoot,
});

export function readDesktopVault(root: DesktopRoot): Promise<VaultListing> {
  return readVaultListing(desktopFiles(root.path));
}

export async function fetchDefaultVaultPath(): Promise<string> {
  if (!isShellPresent()) return "";
  return (await invoke<string>("vault_default_root")) ?? "";
}

/** Hands the remembered paths to the native registry once; never fails. */
export async function adoptRememberedRoots(paths: readonly string[]): Promise<string[]> {
  if (!isShellPresent()) return [];
  const unique = [...new Set(paths.filter((p) => typeof p === "string" && p !== ""))];
  try {
    return (await invoke<string[]>("vault_adopt_roots", { paths: unique })) ?? [];
  } catch {
    return [];
  }
}

export async function backupDesktopVault(root: VaultRoot): Promise<{ destination: string; fileCount: number }> {
  if (root.kind !== "desktop") throw new Error(translate("vault.backupUnavailable"));
  const answer = await invoke<{ destination: string; fileCount?: number } | null>("vault_backup", {
    rootPath: root.path,
    title: translate("vault.backupTitle"),
    filterName: translate("vault.zipFilter"),
    defaultName: `Priomark-AI-Backup-${localDayKey()}.zip`,
  });
  if (!answer) throw folderChoiceCancelled();
  return { destination: answer.destination, fileCount: Number(answer.fileCount) || 0 };
}

export async function watchDesktopVault(root: VaultRoot): Promise<boolean> {
  if (root.kind !== "desktop") return false;
  await invoke("vault_watch", { rootPath: root.path });
  return true;
}

function desktopRootPath(root: VaultRoot | null): string {
  return isShellPresent() && root?.kind === "desktop" ? root.path : "";
}

/** The shell is there, the vault is a desktop folder and the task has a file. */
export function canUseTaskFileActions(root: VaultRoot | null, task: Task | null | undefined): boolean {
  return desktopRootPath(root) !== "" && Boolean(task?.path);
}

export async function openTaskFileInEditor(root: VaultRoot | null, task: Task): Promise<boolean> {
  if (!canUseTaskFileActions(root, task)) return false;
  await invoke("vault_open_markdown_file", { rootPath: desktopRootPath(root), relativePath: task.path });
  return true;
}

export async function revealTaskFileInFolder(root: VaultRoot | null, task: Task): Promise<boolean> {
  if (!canUseTaskFileActions(root, task)) return false;
  await invoke("vault_reveal_task_file", { rootPath: desktopRootPath(root), relativePath: task.path });
  return true;
}

export async function openDesktopVaultFolder(root: VaultRoot | null): Promise<boolean> {
  const rootPath = desktopRootPath(root);
  if (!rootPath) return false;
  await invoke("vault_open_folder", { rootPath });
  return true;
}

export async function openDesktopTrashFolder(root: VaultRoot | null): Promise<boolean> {
  const rootPath = desktopRootPath(root);
  if (!rootPath) return false;
  await invoke("vault_open_trash_folder", { rootPath });
  return true;
}

// ----- the facade ---------------------------------------------------------------------

/** A browser-only vault (a folder the web view granted), when the page offers one. */
export interface BrowserVault {
  operations: VaultOperations<BrowserRoot, OpenOptions>;
  readVaultTasks(root: BrowserRoot): Promise<VaultListing>;
}

const DISPATCHED = [
  "createTask",
  "writeTask",
  "writeTasks",
  "trashTask",
  "listConflictCopies",
  "keepConflictCopy",
  "discardConflictCopy",
  "listTrash",
  "restoreFromTrash",
  "readMatrices",
  "writeMatrices",
  "applyHistoryToVault",
] as const;

/** Every vault operation of the controller, dispatched on the root's kind. */
export function createVaultFacade(options: { browser?: BrowserVault } = {}): VaultFacade {
  const { browser } = options;
  type Ops = VaultOperations<VaultRoot, OpenOptions>;
  const opsFor = (root: VaultRoot | null | undefined): Ops => {
    if (root?.kind === "desktop") return desktopOperations as unknown as Ops;
    if (root?.kind === "browser" && browser) return browser.operations as unknown as Ops;
    throw new Error(translate("vault.notConnected"));
  };
  // Every operation of the shared contract except opening goes to the root's kind.
  const dispatched = Object.fromEntries(
    DISPATCHED.map((name) => [
      name,
      (root: VaultRoot, ...rest: unknown[]) =>
        Promise.resolve().then(() => (opsFor(root)[name] as (...args: unknown[]) => unknown)(root, ...rest)),
    ]),
  ) as Pick<VaultFacade, (typeof DISPATCHED)[number]>;
  return {
    ...dispatched,
    canUseVault: () => isShellPresent() || (browser !== undefined && hasFolderAccess()),
    async openVault(openOptions) {
      if (isShellPresent()) return desktopOperations.openVault(openOptions);
      if (browser && hasFolderAccess()) return browser.operations.openVault(openOptions);
      throw new Error(translate("vault.cannotChoose"));
    },
    async readVaultTasks(root) {
      if (root.kind === "desktop") return readDesktopVault(root);
      if (root.kind === "browser" && browser) return browser.readVaultTasks(root);
      throw new Error(translate("vault.notConnected"));
    },
    watchVault: watchDesktopVault,
    makeVaultBackup: backupDesktopVault,
    fetchDefaultVaultPath,
    adoptVaultRootsIfDesktop: adoptRememberedRoots,
    readEarly,
    dropEarlyRead,
    openVaultFolder: openDesktopVaultFolder,
    openTrashFolder: openDesktopTrashFolder,
    openTaskFileInEditor,
    revealTaskFileInFolder,
  };
}
