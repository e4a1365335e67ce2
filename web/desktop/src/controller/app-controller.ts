// The root controller of the web UI. It owns the task list, the connected vault, the
// error list and the dialogs; screens render its state and report user actions through
// its operations. Every operation that touches the vault runs as a job of one write
// queue, and a counter of vault openings (the generation) keeps a job from touching a
// vault that was replaced while it waited.
//
// State is one immutable snapshot, replaced synchronously on every change, so queued
// jobs and callbacks always read the latest values without waiting for a render.

import {
  activeTasks,
  buildTask,
  DEFAULT_MATRIX_ID,
  isRecurring,
  keyboardMoveTarget,
  localDayKey,
  moveTask,
  nextPosition,
  normalizeMatrixId,
  normalizeQuadrant,
  rollForward,
  type QuadrantId,
  type Task,
} from "../../../core";
import { rootNotChosenPath } from "../../../markdown-store";
import { failureText, isShellPresent } from "../bridge/bridge";
import { isMacDesktop } from "../bridge/platform";
import { currentLocale, translate } from "../i18n/translate";
import {
  matrixDisplayName,
  mergeMatrixProfiles,
  newMatrixProfile,
  normalizeMatrixProfiles,
  isLegacyVaultPath,
  readRecentVaultPaths,
  readVaultPath,
  rememberedStartPath,
  rememberVaultPath,
  removeMatrixProfile,
  renameMatrixProfile,
  SettingsStore,
  upsertMatrixProfile,
  withMatrixProfile,
  withoutRecentPath,
  type MatrixProfile,
} from "../settings";
import { exportTasksToFile as defaultExport, type ExportAnswer } from "./export";
import { formatShortcut } from "./shortcuts";
import { classifiedItemInput, normalizeTaskInput, type TaskInputFields } from "./task-input";
import type {
  AppState,
  ContextMenuState,
  ModalRequest,
  MoveRequestInput,
  Mutation,
  MutationOptions,
  MutationResult,
  OpenOptions,
  ReorderAnswer,
  VaultRoot,
  ViewId,
} from "./types";
import { applyHistoryInMemory, diffTaskLists, UndoHistory, type HistoryDirection, type HistoryStep, type TaskChange } from "./undo-history";
import type { ConflictEntry, MatrixEntry, TrashEntry, VaultFacade } from "./vault-facade";
import { VaultWatcher } from "./vault-watcher";
import { WriteQueue, type Job } from "./write-queue";

/** A board move whose files are being written: how it changes a task list, if at all. */
interface PendingMove {
  show(tasks: Task[]): Task[] | null;
}

export interface ControllerDeps {
  vault: VaultFacade;
  settings?: SettingsStore;
  /** Clock in milliseconds; the default is the system clock. */
  now?: () => number;
  exportTasksToFile?: (format: string, tasks: readonly Task[], matrices: readonly MatrixProfile[]) => Promise<ExportAnswer | null>;
  /** The onboarding's example tasks for a day. */
  exampleTaskInputs?: (today: string) => unknown[];
  isMac?: boolean;
}

export const RECENT_WRITE_MS = 1_500;
export const ANNOUNCE_DELAY_MS = 50;
export const COMPLETION_TOAST_MS = 6_500;
export const TODAY_CHECK_MS = 60_000;

export { isLegacyVaultPath };

/** A cancelled folder choice, refused broad-folder warning or cancelled save dialog. */
export function isAbortError(failure: unknown): boolean {
  return typeof failure === "object" && failure !== null && (failure as { name?: unknown }).name === "AbortError";
}

/** The sentence shown for the connected vault in the settings and the welcome dialog. */
export function vaultDescription(root: VaultRoot | null): string {
  if (root?.kind === "desktop") return translate("vault.description", { path: root.path });
  if (root?.kind === "browser") return translate("vault.descriptionBrowser");
  return translate("vault.descriptionGeneric");
}

/** The recent paths the settings offer: without the open vault and the legacy location. */
export function recentPathsForSettings(recent: readonly string[], vault: VaultRoot | null): string[] {
  const list = vault?.kind === "desktop" ? withoutRecentPath(recent, vault.path) : [...recent];
  return list.filter((path) => !isLegacyVaultPath(path));
}

function quadrantName(quadrant: unknown, fallbackKey: string): string {
  const n = Number(quadrant);
  return n >= 1 && n <= 4 && Number.isInteger(n) ? translate(`quadrant.${n}.action`) : translate(fallbackKey);
}

function lineOf(failure: unknown, fallback: string): string {
  return failureText(failure) || fallback;
}

export class AppController {
  readonly settings: SettingsStore;
  readonly history: UndoHistory;
  private readonly vaultApi: VaultFacade;
  private readonly queue = new WriteQueue();
  private readonly now: () => number;
  private readonly exportFile: NonNullable<ControllerDeps["exportTasksToFile"]>;
  private readonly exampleInputs: ControllerDeps["exampleTaskInputs"];
  private state: AppState;
  private readonly listeners = new Set<() => void>();
  private generation = 0;
  private lastOwnWrite = 0;
  private started = false;
  private disposed = false;
  private attachCount = 0;
  private startup: Promise<void> = Promise.resolve();
  private teardown: (() => void)[] = [];
  private announceTimer: ReturnType<typeof setTimeout> | null = null;
  private toastTimer: ReturnType<typeof setTimeout> | null = null;
  // The task list as the vault jobs leave it. The screens show it with the board moves
  // still being written laid over it, so a drop shows its new order at once and keeps it
  // while the renumbered files are written; a move that fails drops out again.
  private confirmedTasks: Task[] = [];
  private pendingMoves: PendingMove[] = [];
  // What the shown list was worked out from.
  private shownFrom: { tasks: Task[]; moves: PendingMove[] } = { tasks: this.confirmedTasks, moves: this.pendingMoves };
  // The matrices shown, and the profiles and tasks they were worked out from.
  private shownMatrices: { profiles: readonly MatrixProfile[]; tasks: readonly Task[]; list: readonly MatrixProfile[] } | null = null;

  constructor(deps: ControllerDeps) {
    this.vaultApi = deps.vault;
    this.settings = deps.settings ?? new SettingsStore();
    this.now = deps.now ?? (() => Date.now());
    this.exportFile = deps.exportTasksToFile ?? ((format, tasks, matrices) => defaultExport(format, tasks, matrices, this.clock()));
    this.exampleInputs = deps.exampleTaskInputs;
    this.history = new UndoHistory({
      applyHistory: (step, direction, isCurrent) => this.applyHistoryStep(step, direction, isCurrent),
      onError: (direction, failure) => {
        const message = failure instanceof Error && failure.message ? failure.message : "";
        this.set({ errors: [message || translate(direction === "undo" ? "history.undoFailed" : "history.redoFailed")] });
      },
      onApplied: (direction, step) => this.announceChange(historyAnnouncement(direction, step)),
      now: this.now,
    });
    const { appSettings, showEmptyGuide } = this.settings.getSnapshot();
    this.state = {
      vault: null,
      tasks: [],
      errors: [],
      view: "matrix",
      modal: null,
      modalQueue: [],
      inlineAddQuadrant: null,
      editingTaskId: null,
      expandedNotes: new Set(),
      contextMenu: null,
      searchQuery: "",
      completionToast: null,
      statusLine: "",
      defaultVaultPath: "",
      recentVaultPaths: readRecentVaultPaths(),
      startFinished: false,
      today: localDayKey(new Date(this.now())),
      weekReviewShown: false,
      announcement: "",
      canUndo: false,
      canRedo: false,
      historyBusy: false,
      appSettings,
      showEmptyGuide,
      isMac: deps.isMac ?? isMacDesktop(),
    };
  }

  // ----- state ---------------------------------------------------------------------

  getState = (): AppState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<AppState>): void {
    if (patch.tasks !== undefined) {
      this.confirmedTasks = patch.tasks;
      this.shownFrom = { tasks: this.confirmedTasks, moves: this.pendingMoves };
      patch = { ...patch, tasks: this.shownTasks() };
    }
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** The confirmed list with every move still being written applied, in the order made. */
  private shownTasks(): Task[] {
    let tasks = this.confirmedTasks;
    for (const move of this.pendingMoves) tasks = move.show(tasks) ?? tasks;
    return tasks;
  }

  /**
   * Takes a move off the shown list. With `redraw` the screens get the list without it,
   * unless a later change already gave it to them; without, the next change does.
   */
  private settleMove(move: PendingMove, redraw: boolean): void {
    if (this.pendingMoves.includes(move)) this.pendingMoves = this.pendingMoves.filter((m) => m !== move);
    if (redraw && (this.shownFrom.tasks !== this.confirmedTasks || this.shownFrom.moves !== this.pendingMoves)) {
      this.set({ tasks: this.confirmedTasks });
    }
  }

  private clock = (): Date => new Date(this.now());

  private nowIso(): string {
    return this.clock().toISOString();
  }

  /** The generation of vault openings; jobs of an older one do nothing. */
  get vaultGeneration(): number {
    return this.generation;
  }

  /** Less than 1.5 s since the app's own last write. */
  recentlyMutated = (): boolean => this.now() - this.lastOwnWrite < RECENT_WRITE_MS;

  /**
   * The matrices the screens show. Worked out again only when the stored profiles or the
   * task list change: it goes over every task, and each render of the window asks for it
   * more than once. The same list comes back until then, so what is drawn from it can be
   * kept as well.
   */
  displayedMatrices(): readonly MatrixProfile[] {
    const profiles = this.state.appSettings.matrixProfiles;
    const tasks = this.state.tasks;
    const kept = this.shownMatrices;
    if (kept && kept.profiles === profiles && kept.tasks === tasks) return kept.list;
    const list = mergeMatrixProfiles(profiles, tasks);
    this.shownMatrices = { profiles, tasks, list };
    return list;
  }

  /** The stored active matrix when a displayed one has it, else `general`. */
  activeMatrixId(): string {
    const id = normalizeMatrixId(this.state.appSettings.activeMatrixId);
    return this.displayedMatrices().some((p) => p.id === id) ? id : DEFAULT_MATRIX_ID;
  }

  // ----- life cycle ----------------------------------------------------------------

  /**
   * Called by the root component's effect. The start sequence and the watchers begin
   * with the first attach only; a detach followed at once by an attach (React's strict
   * mode re-running effects) keeps everything running, and a real unmount tears down.
   */
  attach = (): (() => void) => {
    this.attachCount++;
    if (!this.started) {
      this.started = true;
      this.install();
      this.startup = this.runStartSequence();
    }
    let detached = false;
    return () => {
      if (detached) return;
      detached = true;
      this.attachCount--;
      queueMicrotask(() => {
        if (this.attachCount === 0) this.dispose();
      });
    };
  };

  /** Ends timers, subscriptions and settings writes; the start sequence stops. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const stop of this.teardown.splice(0)) stop();
    if (this.announceTimer) clearTimeout(this.announceTimer);
    if (this.toastTimer) clearTimeout(this.toastTimer);
    this.settings.dispose();
  }

  /** Completes when the start sequence has ended. */
  whenStarted = (): Promise<void> => this.startup;

  get isDisposed(): boolean {
    return this.disposed;
  }

  private install(): void {
    this.teardown.push(this.settings.attach());
    this.teardown.push(
      this.settings.subscribe(() => {
        const { appSettings, showEmptyGuide } = this.settings.getSnapshot();
        this.set({ appSettings, showEmptyGuide });
      }),
    );
    this.teardown.push(
      this.history.subscribe(() => {
        const { canUndo, canRedo, historyBusy } = this.history.getSnapshot();
        this.set({ canUndo, canRedo, historyBusy });
      }),
    );
    const dayTimer = setInterval(() => {
      const today = localDayKey(this.clock());
      if (today !== this.state.today) this.set({ today });
    }, TODAY_CHECK_MS);
    this.teardown.push(() => clearInterval(dayTimer));
    if (isShellPresent()) {
      const watcher = new VaultWatcher({
        onExternalChange: () => void this.reloadAfterOutsideChange(),
        onRewatch: () => {
          const root = this.state.vault;
          if (root?.kind === "desktop") this.vaultApi.watchVault(root).catch((failure) => this.reportProblem(failure));
        },
        recentlyMutated: this.recentlyMutated,
      });
      watcher.start();
      this.teardown.push(() => watcher.stop());
    }
  }

  private async runStartSequence(): Promise<void> {
    try {
      const last = readVaultPath();
      const useLast = rememberedStartPath() !== "";
      // The folder's read runs beside the set-up calls; the opening below takes it.
      if (useLast) this.vaultApi.readEarly?.(last);
      // The remembered folders are handed over while the default folder is asked for:
      // neither waits for the other's answer, which can come in behind the parts of the
      // folder's read. The opening waits for both.
      const adopted = this.vaultApi.adoptVaultRootsIfDesktop([last, ...readRecentVaultPaths()]).catch(() => []);
      const defaultPath = await this.vaultApi.fetchDefaultVaultPath();
      if (this.disposed || !defaultPath) return;
      this.set({ defaultVaultPath: defaultPath });
      if (!useLast) this.vaultApi.readEarly?.(defaultPath);
      await adopted;
      if (this.disposed) return;
      await this.connectVault({
        rootPath: useLast ? last : defaultPath,
        trusted: true,
        silent: true,
        expectExisting: useLast,
      });
    } catch (failure) {
      if (!this.disposed) {
        const message = lineOf(failure, translate("vault.openFailed"));
        this.set({ errors: [translate("vault.openDefaultFailed", { message })] });
      }
    } finally {
      this.vaultApi.dropEarlyRead?.();
      if (!this.disposed) this.set({ startFinished: true });
    }
  }

  // ----- write queue ---------------------------------------------------------------

  enqueueVaultJob = <T>(job: Job<T>): Promise<T> => this.queue.enqueue(job);

  /** Completes when every queued job has ended (quit and update wait on it). */
  settled = (): Promise<void> => this.queue.settled();

  runVaultMutation = <R extends MutationResult>(mutation: Mutation<R>, options: MutationOptions = {}): Promise<R | undefined> => {
    const generation = this.generation;
    return this.queue.enqueue(async () => {
      if (generation !== this.generation) return undefined;
      this.lastOwnWrite = this.now();
      const before = this.confirmedTasks;
      try {
        const result = await mutation(before, { tasks: before, errors: this.state.errors });
        if (generation !== this.generation) return undefined;
        if (!result) return undefined;
        if (result.mutationApplied !== false) {
          const changes = diffTaskLists(before, result.tasks, result.changedIds ?? null);
          if (options.recordHistory === false) this.history.rebaseHistory(changes);
          else this.history.recordChanges(changes, { mergeKey: options.mergeKey });
        }
        this.set(Array.isArray(result.errors) ? { tasks: result.tasks, errors: result.errors } : { tasks: result.tasks });
        return result;
      } catch (failure) {
        if (generation !== this.generation) return undefined;
        this.set({ errors: [lineOf(failure, translate("vault.saveFailed"))] });
        throw failure;
      } finally {
        this.lastOwnWrite = this.now();
      }
    });
  };

  applyLocalMutation = (change: (tasks: Task[]) => Task[], options: MutationOptions = {}): void => {
    const before = this.confirmedTasks;
    const after = change(before);
    if (options.recordHistory !== false) this.history.recordChanges(diffTaskLists(before, after), { mergeKey: options.mergeKey });
    this.set({ tasks: after });
    this.noteUnsaved();
  };

  /**
   * Where a folder could hold the tasks but none is connected, a change lives only in
   * memory: the error band says so, so nothing looks saved that is not.
   */
  private unsavedHere(): boolean {
    return this.state.vault === null && this.vaultApi.canUseVault();
  }

  private noteUnsaved(): void {
    if (this.unsavedHere()) this.reportProblem(translate("settings.noFolder"));
  }

  /** Speaks a task change; in memory only, with the sentence that it is not saved. */
  private announceChange(text: string): void {
    this.announce(this.unsavedHere() ? `${text} ${translate("settings.noFolder")}` : text);
  }

  /** Appends a problem line unless the list already holds it. */
  reportProblem = (problem: unknown): void => {
    const line = failureText(problem) || (problem === null || problem === undefined ? "" : String(problem)) || translate("vault.readFailed");
    if (this.state.errors.includes(line)) return;
    this.set({ errors: [...this.state.errors, line] });
  };

  /** Empties the error band. */
  clearErrors = (): void => this.set({ errors: [] });

  // ----- dialogs and view state ----------------------------------------------------

  /** Opens a dialog now, or queues it behind the open one. */
  enqueueModal = (request: ModalRequest): void => {
    if (!this.state.modal) {
      this.set({ modal: request });
      return;
    }
    if (request.type === "quickCapture" && this.state.modalQueue.some((r) => r.type === "quickCapture")) return;
    this.set({ modalQueue: [...this.state.modalQueue, request] });
  };

  /** Opens a dialog the user asked for directly, replacing the open one. */
  openModal = (request: ModalRequest): void => this.set({ modal: request });

  /** Closes the open dialog; the next queued one opens. */
  closeModal = (): void => {
    const [next, ...rest] = this.state.modalQueue;
    this.set(next ? { modal: next, modalQueue: rest } : { modal: null });
  };

  requestQuickCapture = (): void => {
    const open = this.state.modal;
    if (open?.type === "quickCapture") return;
    if (open) {
      this.enqueueModal({ type: "quickCapture" });
      return;
    }
    this.set({ view: "matrix", inlineAddQuadrant: null, contextMenu: null, editingTaskId: null, modal: { type: "quickCapture" } });
  };

  setView = (view: ViewId): void => this.set({ view });

  setSearchQuery = (searchQuery: string): void => this.set({ searchQuery });

  setInlineAddQuadrant = (quadrant: QuadrantId | null): void => this.set({ inlineAddQuadrant: quadrant });

  setEditingTaskId = (id: string | null): void => this.set({ editingTaskId: id });

  toggleNotes = (taskId: string): void => {
    const next = new Set(this.state.expandedNotes);
    if (next.has(taskId)) next.delete(taskId);
    else next.add(taskId);
    this.set({ expandedNotes: next });
  };

  openContextMenu = (menu: ContextMenuState): void => this.set({ contextMenu: menu });

  closeContextMenu = (): void => {
    if (this.state.contextMenu) this.set({ contextMenu: null });
  };

  /** Escape: closes the context menu, the inline add row and the title editor. */
  escape = (): void => this.set({ contextMenu: null, inlineAddQuadrant: null, editingTaskId: null });

  /** New task from the keyboard: the board, with the add row of quadrant 1 open. */
  startQuickAdd = (): void => this.set({ view: "matrix", inlineAddQuadrant: 1 });

  setWeekReviewShown = (shown: boolean): void => this.set({ weekReviewShown: shown });

  setStatusLine = (line: string): void => this.set({ statusLine: line });

  dismissCompletionToast = (): void => {
    if (this.toastTimer) clearTimeout(this.toastTimer);
    this.toastTimer = null;
    this.set({ completionToast: null });
  };

  // ----- announcements -------------------------------------------------------------

  /** Speaks a text through the live region; the same text twice is spoken twice. */
  announce = (text: string): void => {
    if (this.announceTimer) clearTimeout(this.announceTimer);
    this.set({ announcement: "" });
    this.announceTimer = setTimeout(() => {
      this.announceTimer = null;
      if (!this.disposed) this.set({ announcement: text });
    }, ANNOUNCE_DELAY_MS);
  };

  // ----- undo and redo -------------------------------------------------------------

  undo = (): Promise<boolean> => this.history.undo();

  redo = (): Promise<boolean> => this.history.redo();

  private async applyHistoryStep(
    step: HistoryStep,
    direction: HistoryDirection,
    isCurrent: () => boolean,
  ): Promise<TaskChange[] | undefined> {
    const root = this.state.vault;
    if (!root) {
      if (isCurrent()) {
        this.set({ tasks: applyHistoryInMemory(this.confirmedTasks, step.changes, direction) });
        this.noteUnsaved();
      }
      return undefined;
    }
    const generation = this.generation;
    return this.queue.enqueue(async () => {
      if (!isCurrent() || generation !== this.generation) return undefined;
      this.lastOwnWrite = this.now();
      try {
        const answer = await this.vaultApi.applyHistoryToVault(root, step.changes, direction);
        if (!isCurrent() || generation !== this.generation) return undefined;
        this.set({ tasks: answer.tasks, errors: answer.errors });
        return answer.changes;
      } finally {
        this.lastOwnWrite = this.now();
      }
    });
  }

  // ----- opening a vault -----------------------------------------------------------

  /** Opens a vault; answers true when one was opened. */
  connectVault = async (options: OpenOptions = {}): Promise<boolean> => {
    if (!this.vaultApi.canUseVault()) {
      this.set({ errors: [translate("vault.unsupported")] });
      return false;
    }
    try {
      const outcome = await this.vaultApi.openVault(options);
      // Tasks added while no folder was open (the start sequence still reading, say) live
      // only in memory; the folder that opens now takes them.
      const unsaved = this.state.vault === null ? this.state.tasks : [];
      this.generation++;
      const errors = [...outcome.errors];
      if (options.expectExisting && outcome.recreated && outcome.root.kind === "desktop") {
        errors.push(translate("vault.recreated", { path: outcome.root.path }));
      }
      this.set({ vault: outcome.root, tasks: [...outcome.tasks, ...unsaved], errors });
      this.history.resetHistory();
      void this.loadVaultMatrices(outcome.root);
      if (unsaved.length > 0) void this.writeUnsavedTasks(outcome.root, unsaved);
      if (outcome.root.kind === "desktop") {
        this.set({ recentVaultPaths: rememberVaultPath(outcome.root.path) });
        this.vaultApi.watchVault(outcome.root).catch(() => undefined);
      }
      return true;
    } catch (failure) {
      if (isAbortError(failure)) return false;
      const message = lineOf(failure, translate("vault.openFailed"));
      // A folder-permission refusal stays as it is, so the error band can offer to
      // choose that folder again.
      const line = options.silent && !rootNotChosenPath(message) ? translate("vault.openLastFailed", { message }) : message;
      this.set({ errors: [line] });
      return false;
    }
  };

  /**
   * Writes tasks made before a folder was open into the folder now open, in the order they
   * were added and each at the end of its quadrant, as one job of the write queue. A task the
   * job could not write stays on the board, unsaved, beside the error line.
   */
  private writeUnsavedTasks(root: VaultRoot, unsaved: readonly Task[]): Promise<unknown> {
    const ids = new Set(unsaved.map((task) => task.id));
    // A failing job leaves the task list as it was and puts its failure in the error band.
    const write: Mutation = async (tasks, { errors }) => {
      const stored = tasks.filter((task) => !ids.has(task.id));
      const placed: Task[] = [];
      for (const task of tasks.filter((t) => ids.has(t.id))) {
        placed.push({ ...task, position: nextPosition([...stored, ...placed], normalizeQuadrant(task.quadrant), task.matrixId) });
      }
      const result = await this.vaultApi.writeTasks(root, placed, { tasks: stored, errors });
      const listed = new Set(result.tasks.map((task) => task.id));
      const left = placed.filter((task) => !listed.has(task.id));
      return left.length > 0 ? { ...result, tasks: [...result.tasks, ...left] } : result;
    };
    return this.runVaultMutation(write, { recordHistory: false }).catch(() => undefined);
  }

  connectRecentVault = async (path: string): Promise<boolean> => {
    this.closeModal();
    return this.connectVault({ rootPath: path, trusted: true, expectExisting: true });
  };

  rereadVault = async (): Promise<void> => {
    const root = this.state.vault;
    const path = root?.kind === "desktop" ? root.path : this.state.defaultVaultPath;
    if (!path) {
      await this.connectVault({});
      return;
    }
    // Opening the folder again drops the jobs still waiting for the one open now; here they
    // belong to the very folder being read again, so they are written first.
    await this.queue.settled();
    await this.connectVault({ rootPath: path, trusted: true });
    this.set({ statusLine: translate("vault.reread") });
  };

  /** The watcher's re-read after files changed outside the app. */
  reloadAfterOutsideChange = (): Promise<void> => {
    const root = this.state.vault;
    if (root?.kind !== "desktop") return Promise.resolve();
    const generation = this.generation;
    return this.queue.enqueue(async () => {
      if (generation !== this.generation) return;
      try {
        const listing = await this.vaultApi.readVaultTasks(root);
        if (generation !== this.generation) return;
        this.set(listing.errors.length > 0 ? { tasks: listing.tasks, errors: listing.errors } : { tasks: listing.tasks });
      } catch (failure) {
        if (generation === this.generation) this.reportProblem(failure);
      }
    });
  };

  private async folderAction(
    open: (root: VaultRoot | null) => Promise<boolean>,
    keys: { done: string; unavailable: string; failed: string },
  ): Promise<void> {
    try {
      if (await open(this.state.vault)) this.set({ statusLine: translate(keys.done) });
      else this.set({ errors: [translate(keys.unavailable)] });
    } catch (failure) {
      this.set({ errors: [lineOf(failure, translate(keys.failed))] });
    }
  }

  openVaultFolder = (): Promise<void> =>
    this.folderAction((root) => this.vaultApi.openVaultFolder(root), {
      done: "vault.openedFolder",
      unavailable: "vault.openFolderUnavailable",
      failed: "vault.openFailed",
    });

  openVaultTrashFolder = (): Promise<void> =>
    this.folderAction((root) => this.vaultApi.openTrashFolder(root), {
      done: "vault.openedTrash",
      unavailable: "vault.openTrashUnavailable",
      failed: "vault.openTrashFailed",
    });

  backupVault = async (): Promise<void> => {
    try {
      const root = this.state.vault;
      if (!root) throw translate("vault.backupUnavailable");
      const { destination, fileCount } = await this.vaultApi.makeVaultBackup(root);
      this.set({ statusLine: translate("vault.backedUp", { count: fileCount, destination }) });
    } catch (failure) {
      if (isAbortError(failure)) return;
      this.set({ errors: [lineOf(failure, translate("vault.backupFailed"))] });
    }
  };

  /** Opens or reveals a task's file; says why not when that is not possible here. */
  runTaskFileAction = async (action: "open" | "reveal", task: Task): Promise<void> => {
    this.closeContextMenu();
    const unavailable = translate(action === "open" ? "menu.openFileUnavailable" : "menu.showInFolderUnavailable");
    try {
      const root = this.state.vault;
      const done =
        action === "open" ? await this.vaultApi.openTaskFileInEditor(root, task) : await this.vaultApi.revealTaskFileInFolder(root, task);
      if (!done) this.set({ errors: [unavailable] });
    } catch (failure) {
      this.set({ errors: [lineOf(failure, unavailable)] });
    }
  };

  // ----- tasks ---------------------------------------------------------------------

  private isApplied(hadVault: boolean, result: MutationResult | undefined): boolean {
    return !hadVault || (result !== undefined && result.mutationApplied !== false);
  }

  private buildFromInput(input: TaskInputFields, tasks: readonly Task[], now: Date): Task {
    const position = nextPosition(tasks, normalizeQuadrant(input.quadrant), input.matrixId);
    return buildTask({ ...input, position }, () => now);
  }

  private currentVersion(tasks: readonly Task[], task: Task): Task {
    return tasks.find((t) => t.id === task.id) ?? task;
  }

  /** Adds one task from a dialog; nothing for an empty title. */
  addOneTask = async (input: unknown): Promise<MutationResult | undefined> => {
    const prepared = normalizeTaskInput(input, this.activeMatrixId());
    if (!prepared) return undefined;
    const announcement = translate("announce.added", {
      title: prepared.title,
      quadrant: quadrantName(prepared.quadrant, "announce.theMatrix"),
    });
    const root = this.state.vault;
    if (!root) {
      const task = this.buildFromInput(prepared, this.state.tasks, this.clock());
      this.applyLocalMutation((tasks) => [...tasks, task]);
      this.announceChange(announcement);
      return undefined;
    }
    const result = await this.runVaultMutation((tasks, listing) => {
      const now = this.clock();
      return this.vaultApi.createTask(root, this.buildFromInput(prepared, tasks, now), () => now, listing);
    });
    if (this.isApplied(true, result)) this.announceChange(announcement);
    return result;
  };

  /** Adds several tasks as one undo step; consecutive tasks of a quadrant follow each other. */
  addManyTasks = async (inputs: readonly unknown[]): Promise<MutationResult | undefined> => {
    const active = this.activeMatrixId();
    const prepared = inputs.map((input) => normalizeTaskInput(input, active)).filter((x): x is TaskInputFields => x !== null);
    if (prepared.length === 0) return undefined;
    const build = (tasks: readonly Task[]) => {
      const now = this.clock();
      const built: Task[] = [];
      for (const input of prepared) built.push(this.buildFromInput(input, [...tasks, ...built], now));
      return built;
    };
    const announcement = translate("announce.addedCount", { count: prepared.length });
    const root = this.state.vault;
    if (!root) {
      this.applyLocalMutation((tasks) => [...tasks, ...build(tasks)]);
      this.announceChange(announcement);
      return undefined;
    }
    const result = await this.runVaultMutation((tasks, listing) => this.vaultApi.writeTasks(root, build(tasks), listing));
    if (this.isApplied(true, result)) this.announceChange(announcement);
    return result;
  };

  addClassifiedTasks = (items: readonly unknown[]): Promise<MutationResult | undefined> =>
    this.addManyTasks(items.map(classifiedItemInput).filter((x) => x !== null));

  /** Adds the onboarding's example tasks; answers how many were added. */
  addExampleTasks = async (): Promise<number> => {
    const inputs = this.exampleInputs?.(this.state.today) ?? [];
    if (inputs.length === 0) return 0;
    const hadVault = this.state.vault !== null;
    const result = await this.addManyTasks(inputs);
    return this.isApplied(hadVault, result) ? inputs.length : 0;
  };

  patchTask = async (task: Task, changes: Partial<Task>, options: MutationOptions = {}): Promise<MutationResult | undefined> => {
    const root = this.state.vault;
    if (!root) {
      const updatedAt = this.nowIso();
      // From the list's own version: the given one may be a list view's copy or older.
      this.applyLocalMutation((tasks) => tasks.map((t) => (t.id === task.id ? { ...t, ...changes, updatedAt } : t)), options);
      return undefined;
    }
    return this.runVaultMutation((tasks, listing) => {
      const next = { ...this.currentVersion(tasks, task), ...changes, updatedAt: this.nowIso() };
      return this.vaultApi.writeTask(root, next, listing);
    }, options);
  };

  /** A change that makes no undo step (reminder bookkeeping). */
  patchTaskQuietly = (task: Task, changes: Partial<Task>): Promise<MutationResult | undefined> =>
    this.patchTask(task, changes, { recordHistory: false });

  completeTask = async (task: Task): Promise<MutationResult | undefined> => {
    let nextDue = "";
    const complete = (current: Task): Task => {
      const now = this.clock();
      if (isRecurring(current.recurrence)) {
        const rolled = rollForward(current, () => now);
        nextDue = rolled.completed ? "" : rolled.due;
        return rolled;
      }
      const stamp = now.toISOString();
      nextDue = "";
      return { ...current, completed: true, status: "completed", completedAt: stamp, updatedAt: stamp };
    };
    const announcement = translate("announce.completed", { title: task.title });
    const root = this.state.vault;
    let result: MutationResult | undefined;
    if (!root) {
      this.applyLocalMutation((tasks) => tasks.map((t) => (t.id === task.id ? complete(t) : t)));
    } else {
      result = await this.runVaultMutation((tasks, listing) =>
        this.vaultApi.writeTask(root, complete(this.currentVersion(tasks, task)), listing),
      );
      if (!result) return result;
    }
    // A change that was not saved (the file was deleted outside) shows no next date.
    if (!this.isApplied(root !== null, result)) return result;
    if (nextDue) this.showCompletionToast(nextDue);
    this.announceChange(announcement);
    return result;
  };

  private showCompletionToast(nextDue: string): void {
    const [y, m, d] = nextDue.split("-").map(Number);
    const date = new Intl.DateTimeFormat(currentLocale(), { month: "short", day: "2-digit" }).format(new Date(y, m - 1, d));
    if (this.toastTimer) clearTimeout(this.toastTimer);
    this.set({ completionToast: { nextDue, text: translate("completion.repeatsNext", { date }) } });
    this.toastTimer = setTimeout(() => {
      this.toastTimer = null;
      this.set({ completionToast: null });
    }, COMPLETION_TOAST_MS);
  }

  removeTask = async (task: Task): Promise<MutationResult | undefined> => {
    this.closeContextMenu();
    const announcement = translate("announce.deleted", { title: task.title, shortcut: formatShortcut("Ctrl+Z", this.state.isMac) });
    const root = this.state.vault;
    if (!root) {
      this.applyLocalMutation((tasks) => tasks.filter((t) => t.id !== task.id));
      this.announceChange(announcement);
      return undefined;
    }
    const result = await this.runVaultMutation((tasks) => this.vaultApi.trashTask(root, this.currentVersion(tasks, task)));
    if (this.isApplied(true, result)) this.announceChange(announcement);
    return result;
  };

  /** Deletes at once, or asks first when the setting says so. */
  requestDeleteTask = (task: Task): void => {
    this.closeContextMenu();
    if (!this.state.appSettings.confirmBeforeDelete) {
      // A failure is already in the error list.
      this.removeTask(task).catch(() => undefined);
      return;
    }
    this.openModal({ type: "deleteTask", task });
  };

  /** The delete confirmation's answer; "don't ask again" turns confirmation off first. */
  confirmDeleteTask = async (task: Task, options: { skipConfirmation?: boolean } = {}): Promise<MutationResult | undefined> => {
    if (options.skipConfirmation) this.settings.updateAppSettings({ confirmBeforeDelete: false });
    return this.removeTask(task);
  };

  reopenTask = async (task: Task): Promise<void> => {
    this.closeContextMenu();
    const position = nextPosition(this.state.tasks, task.quadrant, task.matrixId);
    const hadVault = this.state.vault !== null;
    try {
      const result = await this.patchTask(task, { completed: false, status: "active", completedAt: "", position });
      if (this.isApplied(hadVault, result)) this.announceChange(translate("announce.reopened", { title: task.title }));
    } catch {
      // Already in the error list.
    }
  };

  moveTaskToQuadrant = async (task: Task, quadrant: number): Promise<void> => {
    this.closeContextMenu();
    if (Number(task.quadrant) === Number(quadrant)) return;
    const position = nextPosition(this.state.tasks, quadrant, task.matrixId);
    const hadVault = this.state.vault !== null;
    try {
      const result = await this.patchTask(task, { quadrant: normalizeQuadrant(quadrant), position });
      if (this.isApplied(hadVault, result)) {
        this.announceChange(translate("announce.movedToQuadrant", { title: task.title, quadrant: quadrantName(quadrant, "announce.anotherQuadrant") }));
      }
    } catch {
      // Already in the error list.
    }
  };

  moveTaskToMatrix = async (task: Task, matrixId: string): Promise<void> => {
    this.closeContextMenu();
    const id = normalizeMatrixId(matrixId);
    if (id === normalizeMatrixId(task.matrixId)) return;
    const position = nextPosition(this.state.tasks, task.quadrant, id);
    const profile = this.displayedMatrices().find((p) => p.id === id);
    const name = profile ? matrixDisplayName(profile, translate("matrix.defaultName")) : id;
    const hadVault = this.state.vault !== null;
    try {
      const result = await this.patchTask(task, { matrixId: id, position });
      if (this.isApplied(hadVault, result)) this.announceChange(translate("announce.movedToMatrix", { title: task.title, name }));
    } catch {
      // Already in the error list.
    }
  };

  private destinationOf(tasks: readonly Task[], task: Task, request: MoveRequestInput, matrixId: string) {
    if (request.kind === "keyboard") {
      return keyboardMoveTarget(tasks, task.id, request.direction, { matrixId, shiftKey: request.shiftKey });
    }
    if (request.kind !== "pointer") return null;
    const destinationQuadrant = normalizeQuadrant(request.destinationQuadrant);
    if (request.placement === "empty") return { destinationQuadrant, destinationIndex: 0 };
    if (request.anchorTaskId) {
      // A drop in a filtered view names the task it landed against; its place in the
      // full column is where the drop goes.
      const column = activeTasks(tasks, destinationQuadrant, matrixId).filter((t) => t.id !== task.id);
      const at = column.findIndex((t) => t.id === request.anchorTaskId);
      if (at >= 0) return { destinationQuadrant, destinationIndex: request.placement === "after" ? at + 1 : at };
    }
    return { destinationQuadrant, destinationIndex: request.destinationIndex };
  }

  /**
   * Moves a task on the board; one undo step for every task that changed place. With a
   * vault the new order shows at once and stays while the changed files are written.
   */
  reorderTask = async (task: Task, request: MoveRequestInput): Promise<ReorderAnswer> => {
    const matrixId = this.activeMatrixId();
    const plan = (tasks: readonly Task[]) => {
      const destination = this.destinationOf(tasks, task, request, matrixId);
      if (!destination) return null;
      const moved = moveTask(tasks, { taskId: task.id, matrixId, ...destination, updatedAt: this.nowIso() });
      return moved.noOp ? null : moved;
    };
    const root = this.state.vault;
    if (!root) {
      const moved = plan(this.confirmedTasks);
      if (!moved) return { applied: false };
      this.applyLocalMutation(() => moved.tasks);
      return { applied: true, task: moved.tasks.find((t) => t.id === task.id) };
    }
    const pending: PendingMove = { show: (tasks) => plan(tasks)?.tasks ?? null };
    this.pendingMoves = [...this.pendingMoves, pending];
    this.set({ tasks: this.confirmedTasks });
    let computed = false;
    try {
      const result = await this.runVaultMutation(async (tasks, listing) => {
        const moved = plan(tasks);
        if (!moved) return { tasks, errors: listing.errors, mutationApplied: false, noOp: true };
        computed = true;
        const written = await this.vaultApi.writeTasks(root, moved.changedTasks, listing);
        // The written list takes the move's place in the same redraw.
        this.settleMove(pending, false);
        return written;
      });
      if (!computed || !result || result.mutationApplied === false) return { applied: false };
      return { applied: true, task: result.tasks.find((t) => t.id === task.id) };
    } finally {
      this.settleMove(pending, true);
    }
  };

  private requireVault(): VaultRoot {
    const root = this.state.vault;
    if (!root) throw new Error(translate("vault.notConnected"));
    return root;
  }

  listTrash = (): Promise<TrashEntry[]> => this.vaultApi.listTrash(this.requireVault());

  listConflictCopies = (): Promise<ConflictEntry[]> => this.vaultApi.listConflictCopies(this.requireVault());

  /** Restores a trashed task; a refusal or failure goes to the calling dialog. */
  restoreTrashedTask = async (entry: TrashEntry): Promise<MutationResult | undefined> => {
    const root = this.requireVault();
    const result = await this.runVaultMutation(() => this.vaultApi.restoreFromTrash(root, entry));
    if (this.isApplied(true, result)) this.announce(translate("announce.restored", { title: entry.task?.title ?? "" }));
    return result;
  };

  /** Makes a conflict copy the task's version. */
  keepConflictVersion = async (entry: ConflictEntry): Promise<MutationResult | undefined> => {
    const root = this.requireVault();
    const result = await this.runVaultMutation(() => this.vaultApi.keepConflictCopy(root, entry));
    if (this.isApplied(true, result)) this.announce(translate("announce.keptCopy", { title: entry.task?.title ?? "" }));
    return result;
  };

  /** Keeps the current version: the copy goes to the trash; the task list is untouched. */
  keepCurrentVersion = async (entry: ConflictEntry): Promise<void> => {
    const root = this.requireVault();
    await this.queue.enqueue(() => this.vaultApi.discardConflictCopy(root, entry));
    this.announce(translate("announce.discardedCopy"));
  };

  exportTasks = async (format: string): Promise<void> => {
    try {
      const answer = await this.exportFile(format, this.state.tasks, this.displayedMatrices());
      if (!answer) return;
      this.set({ statusLine: translate("vault.exported", { count: answer.count, destination: answer.destination }) });
    } catch (failure) {
      if (isAbortError(failure)) return;
      this.set({ errors: [lineOf(failure, translate("vault.exportFailed"))] });
    }
  };

  // ----- matrices ------------------------------------------------------------------

  selectMatrix = (matrixId: string): void => {
    const id = normalizeMatrixId(matrixId);
    const profile = this.displayedMatrices().find((p) => p.id === id);
    if (!profile) return;
    this.set({ inlineAddQuadrant: null, editingTaskId: null });
    this.settings.updateAppSettings((current) => ({
      ...current,
      activeMatrixId: id,
      matrixProfiles: withMatrixProfile(current.matrixProfiles, profile),
    }));
  };

  createMatrix = (input: { name?: unknown; template?: unknown }): void => {
    const name = String(input.name ?? "").trim();
    if (!name) return;
    const template = input.template === "school" || input.template === "work" ? input.template : "custom";
    this.set({ view: "matrix", inlineAddQuadrant: null, editingTaskId: null });
    const displayed = this.displayedMatrices();
    const profile = newMatrixProfile(name, template, displayed, this.clock());
    const stored = [...displayed, profile];
    this.settings.updateAppSettings({ matrixProfiles: stored, activeMatrixId: profile.id });
    void this.saveVaultMatrices((list) => upsertMatrixProfile(list, profile));
    this.closeModal();
  };

  renameMatrix = (matrixId: string, name: string): void => {
    const id = normalizeMatrixId(matrixId);
    const merged = this.displayedMatrices();
    const shown = merged.find((p) => p.id === id);
    this.settings.updateAppSettings({ matrixProfiles: renameMatrixProfile(merged, id, name) });
    void this.saveVaultMatrices((list) => {
      const withEntry = list.some((e) => e.id === id)
        ? list
        : [...list, shown ?? { id, name: String(name), template: "custom", createdAt: "" }];
      return renameMatrixProfile(withEntry, id, name);
    });
  };

  /** Moves the matrix's tasks to the target and removes the matrix; true when deleted. */
  deleteMatrix = async (matrixId: string, targetId?: string): Promise<boolean> => {
    const id = normalizeMatrixId(matrixId);
    if (id === DEFAULT_MATRIX_ID) return false;
    const target = normalizeMatrixId(targetId);
    if (target === id) return false;
    const moveAll = (tasks: readonly Task[]): Task[] => {
      const stamp = this.nowIso();
      const moved: Task[] = [];
      for (const task of tasks) {
        if (normalizeMatrixId(task.matrixId) !== id) continue;
        const next: Task = { ...task, matrixId: target, updatedAt: stamp };
        if (!task.completed) next.position = nextPosition([...tasks.filter((t) => normalizeMatrixId(t.matrixId) !== id), ...moved], task.quadrant, target);
        moved.push(next);
      }
      return moved;
    };
    const root = this.state.vault;
    if (root) {
      // An empty matrix has nothing to move: there is no batch whose success to wait for.
      if (moveAll(this.state.tasks).length > 0) {
        try {
          const result = await this.runVaultMutation<MutationResult>((tasks, listing) => {
            const moved = moveAll(tasks);
            return moved.length > 0 ? this.vaultApi.writeTasks(root, moved, listing) : { errors: listing.errors, tasks };
          });
          if (!result || result.mutationApplied === false) return false;
        } catch {
          return false;
        }
      }
    } else {
      this.applyLocalMutation((tasks) => {
        const moved = new Map(moveAll(tasks).map((t) => [t.id, t]));
        return tasks.map((t) => moved.get(t.id) ?? t);
      });
    }
    const wasActive = this.activeMatrixId() === id;
    this.settings.updateAppSettings((current) => ({
      ...current,
      matrixProfiles: removeMatrixProfile(current.matrixProfiles, id),
      activeMatrixId: wasActive ? target : current.activeMatrixId,
    }));
    void this.saveVaultMatrices((list) => removeMatrixProfile(list, id));
    return true;
  };

  private matricesUnreadable(): string {
    return translate("vault.matricesUnreadable");
  }

  /** After an opening: the vault's matrix list becomes the stored one, or is written from it. */
  loadVaultMatrices = (root: VaultRoot): Promise<void> => {
    const generation = this.generation;
    return this.queue.enqueue(async () => {
      if (generation !== this.generation) return;
      try {
        const read = await this.vaultApi.readMatrices(root);
        if (generation !== this.generation) return;
        if (read.unreadable) throw this.matricesUnreadable();
        if (read.matrices === null) {
          await this.vaultApi.writeMatrices(root, normalizeMatrixProfiles(this.state.appSettings.matrixProfiles));
          return;
        }
        this.settings.updateAppSettings({ matrixProfiles: normalizeMatrixProfiles(read.matrices) });
      } catch (failure) {
        if (generation === this.generation) this.reportProblem(failure);
      }
    });
  };

  /** Writes a change of the vault's matrix list; nothing without a vault. */
  saveVaultMatrices = (change: (list: MatrixEntry[]) => MatrixEntry[]): Promise<void> => {
    const root = this.state.vault;
    if (!root) return Promise.resolve();
    const generation = this.generation;
    return this.queue.enqueue(async () => {
      if (generation !== this.generation) return;
      try {
        const read = await this.vaultApi.readMatrices(root);
        if (read.unreadable) throw this.matricesUnreadable();
        const list = read.matrices ?? normalizeMatrixProfiles(this.state.appSettings.matrixProfiles);
        await this.vaultApi.writeMatrices(root, change(list));
      } catch (failure) {
        if (generation === this.generation) this.reportProblem(failure);
      }
    });
  };
}

/** What the live region says after an undo or redo. */
export function historyAnnouncement(direction: HistoryDirection, step: HistoryStep): string {
  if (step.changes.length === 1) {
    const only = step.changes[0];
    const title = (only.after ?? only.before)?.title;
    if (title) return translate(direction === "undo" ? "history.undidOne" : "history.redidOne", { title });
  }
  return translate(direction === "undo" ? "history.undidMany" : "history.redidMany", { count: step.changes.length });
}
