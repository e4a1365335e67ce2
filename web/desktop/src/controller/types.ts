// The shapes the controller holds and hands to the screens.

import type { QuadrantId, Task } from "../../../core";
import type { MutationResult } from "../../../markdown-store";
import type { AppSettings } from "../settings";

/** The connected vault: a folder of the desktop shell, or a folder the browser granted. */
export type VaultRoot = { kind: "desktop"; path: string } | { kind: "browser"; handle: unknown };

export type ViewId = "matrix" | "due" | "schedule" | "completed";

export type SettingsTab = "ai" | "billing" | "about" | (string & {});

/** A dialog to show; the modal queue holds these while another dialog is open. */
export type ModalRequest =
  | { type: "welcome"; source: "firstRun" | "settings" }
  | { type: "settings"; tab?: SettingsTab }
  | { type: "pro"; returnTo?: "settings" }
  | { type: "aiReview"; items: unknown[]; status?: unknown }
  | { type: "quickCapture" }
  | { type: "conflicts" }
  | { type: "trash" }
  | { type: "tagsPriority"; task: Task }
  | { type: "schedule"; task: Task }
  | { type: "addTask"; quadrant?: number }
  | { type: "deleteTask"; task: Task }
  | { type: "addMatrix" }
  | { type: "notices" };

export type ModalType = ModalRequest["type"];

export interface ContextMenuState {
  x: number;
  y: number;
  task: Task;
  /** The row the menu was opened on; focus returns there. */
  anchor: HTMLElement | null;
}

export interface CompletionToast {
  /** Day key of the next occurrence of a rolled recurring task. */
  nextDue: string;
  /** "Repeats — next {date}" in the current language. */
  text: string;
}

/** What the screens render. A new object on every change; never mutated. */
export interface AppState {
  vault: VaultRoot | null;
  tasks: Task[];
  errors: string[];
  view: ViewId;
  modal: ModalRequest | null;
  modalQueue: ModalRequest[];
  inlineAddQuadrant: QuadrantId | null;
  editingTaskId: string | null;
  expandedNotes: ReadonlySet<string>;
  contextMenu: ContextMenuState | null;
  searchQuery: string;
  completionToast: CompletionToast | null;
  /** One message for the settings' Folder tab. */
  statusLine: string;
  defaultVaultPath: string;
  recentVaultPaths: string[];
  startFinished: boolean;
  /** Local day key, refreshed when the day changes. */
  today: string;
  weekReviewShown: boolean;
  /** The live region's text for screen readers. */
  announcement: string;
  canUndo: boolean;
  canRedo: boolean;
  historyBusy: boolean;
  appSettings: AppSettings;
  showEmptyGuide: boolean;
  /** `isMacDesktop`, evaluated once. */
  isMac: boolean;
}

/** Options of `connectVault`; all optional. */
export interface OpenOptions {
  rootPath?: string;
  useDefault?: boolean;
  chooseFrom?: string;
  trusted?: boolean;
  silent?: boolean;
  expectExisting?: boolean;
}

export type { MutationResult } from "../../../markdown-store";

export interface MutationContext {
  tasks: Task[];
  errors: string[];
}

export type Mutation<R extends MutationResult = MutationResult> = (
  tasks: Task[],
  context: MutationContext,
) => Promise<R | null | undefined> | R | null | undefined;

export interface MutationOptions {
  recordHistory?: boolean;
  mergeKey?: string;
}

/** A board move: by pointer (an index, or the task it was dropped beside) or by key. */
export type MoveRequestInput =
  | {
      kind: "pointer";
      destinationQuadrant: number;
      destinationIndex?: number;
      /** The task the drop indicator stood against (the view may be filtered). */
      anchorTaskId?: string;
      /** Its side of that task; `empty`: the column showed no task. */
      placement?: "before" | "after" | "empty";
    }
  | { kind: "keyboard"; direction: "up" | "down" | "left" | "right"; shiftKey?: boolean };

export interface ReorderAnswer {
  applied: boolean;
  task?: Task;
}
