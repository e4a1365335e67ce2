// The web UI's controller, for the root view.
//
//   const { controller, state } = useAppController();
//
// `state` (AppState) is everything the screens render: the task list, the error list,
// the connected vault, the view, the open dialog and the modal queue, the inline add row,
// the title editor, expanded notes, the context menu, the search query, the completion
// toast, the Folder tab's status line, the recent and default vault paths, the
// start-finished flag, today's day key, the live region's text, undo/redo availability,
// the settings record and the empty-guide flag. It is a new object on every change.
//
// `controller` (AppController) holds the operations; each has a fixed identity, so it
// can be handed to memoised screens as it is:
//   - vault: connectVault(options), connectRecentVault(path), rereadVault(),
//     openVaultFolder(), openVaultTrashFolder(), backupVault(), exportTasks(format),
//     runTaskFileAction("open" | "reveal", task), listTrash(), listConflictCopies(),
//     whenStarted(), settled() (the write queue's tail, for quit and update);
//   - tasks: addOneTask, addManyTasks, addClassifiedTasks, addExampleTasks, patchTask
//     (options { mergeKey: "notes:" + id } for notes), patchTaskQuietly, completeTask,
//     reopenTask, removeTask, requestDeleteTask, confirmDeleteTask, moveTaskToQuadrant,
//     moveTaskToMatrix, reorderTask, restoreTrashedTask, keepConflictVersion,
//     keepCurrentVersion;
//   - matrices: displayedMatrices(), activeMatrixId(), selectMatrix, createMatrix,
//     renameMatrix, deleteMatrix;
//   - history: undo(), redo(); announcements: announce(text);
//   - dialogs and view state: enqueueModal, openModal, closeModal, requestQuickCapture,
//     setView, setSearchQuery, setInlineAddQuadrant, setEditingTaskId, toggleNotes,
//     openContextMenu, closeContextMenu, escape, startQuickAdd, setWeekReviewShown,
//     setStatusLine, dismissCompletionToast, reportProblem, clearErrors;
//   - settings: controller.settings.updateAppSettings / updateShowEmptyGuide.
//
// Dialog operations (onSave, onConfirm) reject on failure, so a dialog stays open and
// shows the text; board and menu operations report failures in the error list.
// The window-wide keys: useKeyboardCommands({...}); the live region: <LiveAnnouncer>.

export { AppController, historyAnnouncement, isAbortError, isLegacyVaultPath, recentPathsForSettings, vaultDescription } from "./app-controller";
export type { ControllerDeps } from "./app-controller";
export { useAppController, type AppControllerHandle } from "./use-app-controller";
export { useKeyboardCommands, handleKeyboardCommand, isTextEntryTarget, type KeyboardCommands } from "./keyboard-commands";
export { LiveAnnouncer } from "./live-announcer";
export { useVaultWatcher, VaultWatcher } from "./vault-watcher";
export { formatShortcut } from "./shortcuts";
export { exportTasksToFile, type ExportFormat } from "./export";
export { normalizeTaskInput } from "./task-input";
export { diffTaskLists, mergeTaskChanges, applyHistoryInMemory, UndoHistory, type HistoryStep } from "./undo-history";
export { WriteQueue } from "./write-queue";
export type * from "./types";
export type { VaultFacade } from "./vault-facade";
