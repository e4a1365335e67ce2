import type { MoveDirection, Task } from "../../../../core";
import type { DropPlacement } from "./dropTarget";

export type { MoveDirection };

// A pointer drop names the row the indicator was drawn against and its side, so the
// controller can place the task exactly there even when a search filter hides rows.
export interface PointerReorderRequest {
  kind: "pointer";
  destinationQuadrant: 1 | 2 | 3 | 4;
  destinationIndex: number;
  anchorTaskId: string;
  placement: DropPlacement;
}

export interface KeyboardReorderRequest {
  kind: "keyboard";
  direction: MoveDirection;
  shiftKey: boolean;
}

export type ReorderRequest = PointerReorderRequest | KeyboardReorderRequest;

export interface ReorderAnswer {
  applied: boolean;
  task?: Task | null;
}

export interface ContextMenuRequest {
  x: number;
  y: number;
  row: HTMLElement | null;
}

// Callbacks a row reports through; the board and the list views hand the same ones down.
export interface TaskRowCallbacks {
  onComplete: (task: Task) => unknown;
  onDelete: (task: Task) => void;
  onDate: (task: Task) => void;
  onEditDone: (task: Task, title: string) => void;
  onRequestEdit: (task: Task) => void;
  onToggleNotes: (taskId: string) => void;
  onNotesChange: (task: Task, notes: string) => void;
  onContextMenu: (request: ContextMenuRequest, task: Task) => void;
  onTagClick: (tag: string) => void;
}

const ROW_CALLBACK_NAMES = [
  "onComplete",
  "onDelete",
  "onDate",
  "onEditDone",
  "onRequestEdit",
  "onToggleNotes",
  "onNotesChange",
  "onContextMenu",
  "onTagClick",
] as const satisfies readonly (keyof TaskRowCallbacks)[];

// The row callbacks out of a larger set of props, for handing them down unchanged.
export function rowCallbacksOf(props: TaskRowCallbacks): TaskRowCallbacks {
  const picked = {} as Record<keyof TaskRowCallbacks, unknown>;
  for (const name of ROW_CALLBACK_NAMES) picked[name] = props[name];
  return picked as unknown as TaskRowCallbacks;
}
