// The controller's one door to the vault. Each operation dispatches on the connected
// root's kind to the desktop adapter or to a browser adapter, so the controller never
// asks which one runs. The operations themselves are the markdown store's contract.

import type { Task } from "../../../core";
import type { VaultListing, VaultOperations } from "../../../markdown-store";
import type { OpenOptions, VaultRoot } from "./types";

export type {
  ConflictEntry,
  CreateTaskResult,
  HistoryResult,
  MatrixEntry,
  MatrixRead,
  OpenOutcome,
  TrashEntry,
  VaultListing,
} from "../../../markdown-store";

export interface BackupAnswer {
  destination: string;
  fileCount: number;
}

/** Everything the controller asks of the vault. */
export interface VaultFacade extends VaultOperations<VaultRoot, OpenOptions> {
  /** A vault can be used here at all (the shell, or the web view's folder access). */
  canUseVault(): boolean;
  watchVault(root: VaultRoot): Promise<boolean>;
  readVaultTasks(root: VaultRoot): Promise<VaultListing>;
  makeVaultBackup(root: VaultRoot): Promise<BackupAnswer>;
  fetchDefaultVaultPath(): Promise<string>;
  adoptVaultRootsIfDesktop(paths: string[]): Promise<string[]>;
  /**
   * Asks for a folder's task files ahead of its opening, so the read runs beside the start
   * sequence's other calls; the next opening of that folder takes the answer when its
   * layout was already in place. `dropEarlyRead` lets go of an answer no opening took.
   */
  readEarly?(rootPath: string): void;
  dropEarlyRead?(): void;
  openVaultFolder(root: VaultRoot | null): Promise<boolean>;
  openTrashFolder(root: VaultRoot | null): Promise<boolean>;
  openTaskFileInEditor(root: VaultRoot | null, task: Task): Promise<boolean>;
  revealTaskFileInFolder(root: VaultRoot | null, task: Task): Promise<boolean>;
}
