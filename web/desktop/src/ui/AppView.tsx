import { Fragment, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { isShellPresent } from "../bridge/bridge";
import {
  boardColumns,
  selectCompletedTasks,
  selectDueTasks,
  selectRecurringTasks,
  type QuadrantId,
  type Task,
} from "../../../core";
import { vaultDescription, type AppController } from "../controller/app-controller";
import { useKeyboardCommands } from "../controller/keyboard-commands";
import { LiveAnnouncer } from "../controller/live-announcer";
import { formatShortcut } from "../controller/shortcuts";
import type { AppState, ModalRequest, ViewId } from "../controller/types";
import { TranslatorProvider, useLanguage, useTranslator } from "../i18n/useTranslator";
import {
  matrixDisplayName,
  readWeekInReviewWeek,
  resolveTheme,
  textScale,
  useSystemDarkScheme,
  writeWeekInReviewWeek,
  type AppSettings,
  type MatrixProfile,
} from "../settings";
import { EmptyGuide } from "./board/EmptyGuide";
import { MatrixBoard } from "./board/MatrixBoard";
import { rowCallbacksOf, type ContextMenuRequest, type ReorderRequest } from "./board/types";
import { AddMatrixDialog } from "./dialogs/AddMatrixDialog";
import { AddTaskDialog, type AddTaskInput } from "./dialogs/AddTaskDialog";
import { ConflictCopiesDialog } from "./dialogs/ConflictCopiesDialog";
import { DeleteTaskDialog } from "./dialogs/DeleteTaskDialog";
import { loadNotices } from "./dialogs/notices";
import { NoticesDialog } from "./dialogs/NoticesDialog";
import { TagsPriorityDialog } from "./dialogs/TagsPriorityDialog";
import { TrashDialog } from "./dialogs/TrashDialog";
import { AiSidebar } from "./frame/AiSidebar";
import { AiReviewDialog } from "../ai/AiReviewDialog";
import { QuickCaptureDialog } from "./dialogs/QuickCaptureDialog";
import { ScheduleDialog } from "./dialogs/ScheduleDialog";
import type { AiReviewHandlers } from "../ai/useAiRoot";
import type { ClassifiedItem } from "../../../core/classify";
import { ErrorBand } from "./frame/ErrorBand";
import { TitleBar } from "./frame/TitleBar";
import { ViewBar, type SearchCounts } from "./frame/ViewBar";
import { filterBySearch, normalizeSearch } from "./lists/search";
import { TaskListView } from "./lists/TaskListView";
import { WeekReviewCard } from "./lists/WeekReviewCard";
import { shouldShowWeekReview, weekReviewStats } from "./lists/weekReview";
import { TaskContextMenu } from "./menu/TaskContextMenu";
import * as shell from "../shell";
import { DialogErrorBoundary } from "../crash";
import { finishOnboarding, useFirstRunWelcome, WelcomeDialog } from "../onboarding";
import { ReminderToastView, useReminders } from "../reminders";
import { ProUnavailableDialog, SettingsHost } from "../settings-screens";
import { useShellHooks, type ShellHooks } from "./useShellHooks";
import "./styles/app.css";

// The window operations the title bar uses; the desktop shell's by default, replaceable in tests.
export type WindowOps = Pick<
  typeof shell,
  "minimizeWindow" | "closeWindow" | "toggleMaximizeWindow" | "readWindowMaximized" | "startWindowDrag" | "setWindowOpacity"
>;

export interface AppViewProps {
  controller: AppController;
  state: AppState;
  windowOps?: WindowOps;
  // The capture panel shown in the AI sidebar.
  aiPanel?: ReactNode;
  // The settings' AI and Account tabs.
  aiSettingsTab?: ReactNode;
  accountSettingsTab?: ReactNode;
  // The hosted account: whether this build has the service, and its dialog.
  account?: AccountSlot;
  // Where the AI review dialog hands its drafts back to the capture holder.
  aiReview?: AiReviewHandlers;
}

export interface AccountSlot {
  configured: boolean;
  dialog: (onClose: () => void) => ReactNode;
}

// Without an account holder the hosted service counts as absent.
const NO_ACCOUNT: AccountSlot = { configured: false, dialog: (onClose) => <ProUnavailableDialog onClose={onClose} /> };

const QUADRANT_NUMBERS: readonly QuadrantId[] = [1, 2, 3, 4];
const NO_TASKS: readonly Task[] = [];

// Noon of a day key, so the selections' "today" is that day in every time zone.
function noonOf(day: string): Date {
  const [year, month, date] = day.split("-").map(Number);
  return new Date(year, month - 1, date, 12);
}

// Each opening of the task menu is a menu of its own, so a right-click on another row while
// one is open focuses the new menu's first item.
const menuOpenings = new WeakMap<object, number>();
let openingsSoFar = 0;

function openingNumber(menu: object): number {
  let number = menuOpenings.get(menu);
  if (number === undefined) {
    openingsSoFar += 1;
    number = openingsSoFar;
    menuOpenings.set(menu, number);
  }
  return number;
}

function countByMatrix(tasks: readonly Task[], id: string): number {
  return tasks.reduce((count, task) => (task.matrixId === id ? count + 1 : count), 0);
}

// The window's frame, bars, views, menu and dialogs, drawn from the controller's state; every
// user action goes back to the controller's operations.
export function AppView({ controller, state, windowOps = shell, aiPanel, aiSettingsTab, accountSettingsTab, aiReview, account = NO_ACCOUNT }: AppViewProps) {
  const translator = useLanguage(state.appSettings.language);
  const systemDark = useSystemDarkScheme();
  const [aiOpen, setAiOpen] = useState(false);
  const searchInputRef = useRef<HTMLInputElement>(null);
  const latest = useRef({ state, windowOps, translator });
  latest.current = { state, windowOps, translator };

  const matrices = controller.displayedMatrices();
  const activeMatrixId = controller.activeMatrixId();
  const activeProfile: MatrixProfile | undefined = matrices.find((profile) => profile.id === activeMatrixId) ?? matrices[0];
  const defaultName = translator.t("matrix.defaultName");
  const matrixChoices = useMemo(
    () => matrices.map((profile) => ({ id: profile.id, label: matrixDisplayName(profile, defaultName) })),
    [matrices, defaultName],
  );

  // Only the view on screen has its lists worked out. They follow the tasks and the active
  // matrix (the due and done lists the day too), the filtered ones the query as well.
  const { tasks, today, view } = state;
  const onMatrix = view === "matrix";
  const matrixLists = useMemo(
    () => {
      if (!onMatrix) return [];
      const columns = boardColumns(tasks, activeMatrixId);
      return QUADRANT_NUMBERS.map((quadrant) => [quadrant, columns[quadrant - 1]] as const);
    },
    [onMatrix, tasks, activeMatrixId],
  );
  const viewList = useMemo((): readonly Task[] => {
    const now = noonOf(today);
    if (view === "due") return selectDueTasks(tasks, now, 7, true, activeMatrixId);
    if (view === "schedule") return selectRecurringTasks(tasks, false, activeMatrixId);
    if (view === "completed") return selectCompletedTasks(tasks, now, null, activeMatrixId);
    return NO_TASKS;
  }, [view, tasks, activeMatrixId, today]);
  const term = normalizeSearch(state.searchQuery);
  const shownMatrix = useMemo(
    () => matrixLists.map(([quadrant, list]) => [quadrant, filterBySearch(list, term)] as const),
    [matrixLists, term],
  );
  const shownList = useMemo(() => filterBySearch(viewList, term), [viewList, term]);
  let searchCounts: SearchCounts | null = null;
  if (term !== "") {
    const count = (lists: readonly (readonly [QuadrantId, readonly Task[]])[]) => lists.reduce((sum, [, list]) => sum + list.length, 0);
    searchCounts = onMatrix
      ? { visible: count(shownMatrix), total: count(matrixLists) }
      : { visible: shownList.length, total: viewList.length };
  }
  const currentList: readonly Task[] = onMatrix ? NO_TASKS : shownList;

  // The review counts every matrix; the card comes up by itself once the start has finished.
  const weekStats = useMemo(() => weekReviewStats(tasks, new Date()), [tasks, today, translator.language]);
  useEffect(() => {
    if (state.startFinished && shouldShowWeekReview(readWeekInReviewWeek(), weekStats)) controller.setWeekReviewShown(true);
  }, [state.startFinished, weekStats, controller]);

  // The window itself is made translucent where the display can; the page is then drawn
  // opaque, and also wherever the window cannot be translucent, so it never washes out over
  // the web view's own background. Only a plain browser draws the frame translucent.
  const opacity = state.appSettings.matrixOpacity;
  const inShell = isShellPresent();
  useEffect(() => {
    if (inShell) void windowOps.setWindowOpacity(opacity);
  }, [inShell, opacity, windowOps]);
  const pageOpacity = inShell ? 1 : opacity;

  const handlers = useMemo(() => {
    // The error list becomes this one line.
    const errorLine = (line: string) => {
      controller.clearErrors();
      controller.reportProblem(line);
    };
    const runWindowAction = async (action: () => Promise<boolean>, unavailableKey: string) => {
      const message = latest.current.translator.t(unavailableKey);
      try {
        if (!(await action())) errorLine(message);
      } catch (failure) {
        errorLine(typeof failure === "string" && failure ? failure : failure instanceof Error && failure.message ? failure.message : message);
      }
    };
    const withAnchor = (run: () => void) => () => {
      latest.current.state.contextMenu?.anchor?.focus();
      run();
      controller.closeContextMenu();
    };
    return {
      runWindowAction,
      withAnchor,
      onTagClick: (tag: string) => controller.setSearchQuery(`#${tag}`),
      onBeginAdd: (quadrant: QuadrantId) => controller.setInlineAddQuadrant(quadrant),
      onCancelAdd: () => controller.setInlineAddQuadrant(null),
      onAdd: async (quadrant: QuadrantId, title: string) => {
        try {
          await controller.addOneTask({ title, quadrant });
        } catch {
          return false;
        }
        // Only this quadrant's row closes: leaving it for another quadrant's plus button
        // opens that one while the add is still being saved.
        if (controller.getState().inlineAddQuadrant === quadrant) controller.setInlineAddQuadrant(null);
        return true;
      },
      // A pointer drop names the row the indicator stood against and its side.
      onReorder: (task: Task, request: ReorderRequest) => controller.reorderTask(task, request),
      onComplete: (task: Task) => controller.completeTask(task),
      onReopen: (task: Task) => controller.reopenTask(task),
      onDelete: (task: Task) => controller.requestDeleteTask(task),
      onDate: (task: Task) => controller.openModal({ type: "schedule", task }),
      onNotesChange: (task: Task, notes: string) => {
        void controller.patchTask(task, { notes }, { mergeKey: `notes:${task.id}` }).catch(() => undefined);
      },
      onToggleNotes: (taskId: string) => controller.toggleNotes(taskId),
      onEditDone: (task: Task, title: string) => {
        if (title !== task.title) void controller.patchTask(task, { title }).catch(() => undefined);
        controller.setEditingTaskId(null);
      },
      onRequestEdit: (task: Task) => controller.setEditingTaskId(task.id),
      onContextMenu: (request: ContextMenuRequest, task: Task) => {
        const anchor = request.row?.closest<HTMLElement>("[data-task-id]") ?? request.row;
        controller.openContextMenu({ x: request.x, y: request.y, task, anchor });
      },
      onOpenWeekReview: () => controller.setWeekReviewShown(true),
      onDismissWeekReview: () => {
        writeWeekInReviewWeek(weekReviewStats(latest.current.state.tasks, new Date()).weekKey);
        controller.setWeekReviewShown(false);
      },
    };
  }, [controller]);

  const rowCallbacks = useMemo(() => rowCallbacksOf(handlers), [handlers]);

  const shellHooks = useShellHooks(controller, state, translator);
  const reminders = useReminders(controller, tasks);
  useFirstRunWelcome(controller, state);

  useKeyboardCommands({
    isBlocked: () => latest.current.state.modal !== null,
    onQuit: () => void shellHooks.quit(),
    onOpenSettings: () => controller.openModal({ type: "settings" }),
    onQuickAdd: () => controller.startQuickAdd(),
    onSearch: () => {
      searchInputRef.current?.focus();
      searchInputRef.current?.select();
    },
    onUndo: () => void controller.undo(),
    onRedo: () => void controller.redo(),
    onEscape: () => controller.escape(),
  });

  // The menu does not stay over a dialog, however the dialog was opened.
  const dialogOpen = state.modal !== null;
  useEffect(() => {
    if (dialogOpen) controller.closeContextMenu();
  }, [dialogOpen, controller]);

  // Any click in the window closes the context menu, after the clicked item's own action.
  // Clicks outside the menu are seen on their way down, since the row's own buttons keep
  // their clicks from rising past the row.
  useEffect(() => {
    const onClick = () => controller.closeContextMenu();
    const onClickOutside = (event: MouseEvent) => {
      if (!(event.target instanceof Element && event.target.closest(".context-menu"))) controller.closeContextMenu();
    };
    window.addEventListener("click", onClick);
    window.addEventListener("click", onClickOutside, true);
    return () => {
      window.removeEventListener("click", onClick);
      window.removeEventListener("click", onClickOutside, true);
    };
  }, [controller]);

  const theme = resolveTheme(state.appSettings.theme, systemDark);
  const shellStyle = {
    "--matrix-opacity": String(pageOpacity),
    "--text-scale": String(textScale(state.appSettings.textSize)),
  } as CSSProperties;

  const showGuide =
    view === "matrix" &&
    state.startFinished &&
    countByMatrix(tasks, activeMatrixId) === 0 &&
    state.showEmptyGuide &&
    state.inlineAddQuadrant === null;

  const menu = state.contextMenu;
  const menuTask = menu?.task;
  const menuKey = menu ? openingNumber(menu) : 0;

  return (
    <TranslatorProvider translator={translator}>
      <main
        className="desktop-shell"
        data-theme={theme}
        data-platform={state.isMac ? "macos" : undefined}
        style={shellStyle}
      >
        <section className={aiOpen ? "app-frame sidebar-open" : "app-frame"}>
          <TitleBar
            systemControls={state.isMac}
            aiOpen={aiOpen}
            onToggleAi={() => setAiOpen((open) => !open)}
            onOpenSettings={() => controller.openModal({ type: "settings" })}
            onMinimize={() => void handlers.runWindowAction(windowOps.minimizeWindow, "window.minimizeUnavailable")}
            onClose={() => void handlers.runWindowAction(windowOps.closeWindow, "window.closeUnavailable")}
            onToggleMaximize={windowOps.toggleMaximizeWindow}
            readMaximized={windowOps.readWindowMaximized}
            onStartDrag={() => void windowOps.startWindowDrag().catch(() => undefined)}
            update={shellHooks.updatePrompt.update}
            updateInstalling={shellHooks.updatePrompt.installing}
            updateProblem={shellHooks.updatePrompt.problem}
            onInstallUpdate={() => void shellHooks.updatePrompt.install()}
            settingsShortcut={formatShortcut("Ctrl+,", state.isMac)}
          />
          <ViewBar
            view={view}
            onView={(next: ViewId) => controller.setView(next)}
            matrices={matrixChoices}
            activeMatrixId={activeMatrixId}
            onMatrix={(id) => controller.selectMatrix(id)}
            onAddMatrix={() => controller.openModal({ type: "addMatrix" })}
            searchQuery={state.searchQuery}
            searchCounts={searchCounts}
            searchInputRef={searchInputRef}
            onSearch={(query) => controller.setSearchQuery(query)}
            canUndo={state.canUndo}
            canRedo={state.canRedo}
            onUndo={() => void controller.undo()}
            onRedo={() => void controller.redo()}
            searchShortcut={formatShortcut("Ctrl+F", state.isMac)}
          />
          <LiveAnnouncer message={state.announcement} />
          <section className="workspace">
            <section className="matrix-pane">
              <ErrorBand
                errors={state.errors}
                onReviewConflicts={state.vault ? () => controller.enqueueModal({ type: "conflicts" }) : undefined}
                onChooseFolderAgain={(path) => void controller.connectVault({ chooseFrom: path })}
              />
              {state.weekReviewShown ? <WeekReviewCard stats={weekStats} onDismiss={handlers.onDismissWeekReview} /> : null}
              {view === "matrix" ? (
                <MatrixBoard
                  matrix={shownMatrix}
                  inlineAddQuadrant={state.inlineAddQuadrant}
                  editingTaskId={state.editingTaskId}
                  expandedNotes={state.expandedNotes}
                  today={today}
                  onBeginAdd={handlers.onBeginAdd}
                  onCancelAdd={handlers.onCancelAdd}
                  onAdd={handlers.onAdd}
                  onReorder={handlers.onReorder}
                  {...rowCallbacks}
                />
              ) : (
                <TaskListView
                  view={view}
                  tasks={currentList}
                  searching={term !== ""}
                  today={today}
                  editingTaskId={state.editingTaskId}
                  expandedNotes={state.expandedNotes}
                  onReopen={handlers.onReopen}
                  onOpenWeekReview={handlers.onOpenWeekReview}
                  {...rowCallbacks}
                />
              )}
              {showGuide ? (
                <EmptyGuide
                  matrixName={activeProfile ? matrixDisplayName(activeProfile, defaultName) : defaultName}
                  onAddTask={() => controller.openModal({ type: "addTask", quadrant: 1 })}
                  onOpenAi={() => setAiOpen(true)}
                  onHide={() => controller.settings.updateShowEmptyGuide(false)}
                />
              ) : null}
            </section>
            <AiSidebar open={aiOpen} onClose={() => setAiOpen(false)}>
              {aiPanel}
            </AiSidebar>
          </section>
        </section>
        {reminders.toast ? (
          <ReminderToastView toast={reminders.toast} onOpen={reminders.open} onSnooze={reminders.snooze} onDismiss={reminders.dismiss} />
        ) : state.completionToast ? (
          <div className="reminder-toast completion-toast" role="status" aria-live="polite">
            {state.completionToast.text}
          </div>
        ) : null}
        {menu && menuTask ? (
          <TaskContextMenu
            key={menuKey}
            x={menu.x}
            y={menu.y}
            taskTitle={menuTask.title}
            onDismiss={() => {
              menu.anchor?.focus();
              controller.closeContextMenu();
            }}
            onEdit={() => {
              controller.setEditingTaskId(menuTask.id);
              controller.closeContextMenu();
            }}
            onNotes={handlers.withAnchor(() => controller.toggleNotes(menuTask.id))}
            onDate={handlers.withAnchor(() => controller.openModal({ type: "schedule", task: menuTask }))}
            onTagsPriority={handlers.withAnchor(() => controller.openModal({ type: "tagsPriority", task: menuTask }))}
            onOpenMarkdown={() => void controller.runTaskFileAction("open", menuTask)}
            onRevealFile={() => void controller.runTaskFileAction("reveal", menuTask)}
            onDelete={handlers.withAnchor(() => controller.requestDeleteTask(menuTask))}
            onReopen={
              menuTask.completed || menuTask.status === "completed"
                ? handlers.withAnchor(() => void controller.reopenTask(menuTask))
                : undefined
            }
            moveQuadrantTargets={QUADRANT_NUMBERS.filter((quadrant) => quadrant !== menuTask.quadrant)}
            moveMatrixTargets={matrixChoices.filter((choice) => choice.id !== menuTask.matrixId)}
            onMoveToQuadrant={(quadrant) => handlers.withAnchor(() => void controller.moveTaskToQuadrant(menuTask, quadrant))()}
            onMoveToMatrix={(matrixId) => handlers.withAnchor(() => void controller.moveTaskToMatrix(menuTask, matrixId))()}
          />
        ) : null}
        <DialogErrorBoundary key={state.modal?.type ?? "none"} onClose={() => controller.closeModal()}>
          <DialogHost
            controller={controller}
            state={state}
            matrixNames={matrixChoices.map((choice) => choice.label)}
            aiReview={aiReview}
            account={account}
            settingsSlots={{ shellHooks, aiTab: aiSettingsTab, accountTab: accountSettingsTab }}
          />
        </DialogErrorBoundary>
      </main>
    </TranslatorProvider>
  );
}

interface DialogHostProps {
  controller: AppController;
  state: AppState;
  matrixNames: readonly string[];
  settingsSlots: { shellHooks: ShellHooks; aiTab?: ReactNode; accountTab?: ReactNode };
  aiReview?: AiReviewHandlers;
  account: AccountSlot;
}

// At most one dialog. Each save closes its dialog only after the operation succeeded; a
// failure reaches the dialog, which stays open.
function DialogHost({ controller, state, matrixNames, settingsSlots, aiReview, account }: DialogHostProps) {
  const { t } = useTranslator();
  const modal: ModalRequest | null = state.modal;
  if (!modal) return null;
  const close = () => controller.closeModal();
  const closeAfter = (run: () => Promise<unknown> | unknown) => async () => {
    await run();
    close();
  };
  switch (modal.type) {
    case "addTask": {
      const quadrant = (QUADRANT_NUMBERS as readonly number[]).includes(Number(modal.quadrant)) ? (Number(modal.quadrant) as QuadrantId) : 1;
      return (
        <AddTaskDialog
          key="addTask"
          quadrant={quadrant}
          onSave={(input: AddTaskInput) => closeAfter(() => controller.addOneTask(input))()}
          onClose={close}
        />
      );
    }
    case "addMatrix":
      // Creating the matrix closes this dialog itself; closing again would drop a queued one.
      return <AddMatrixDialog key="addMatrix" existingNames={matrixNames} onSave={(input) => controller.createMatrix(input)} onClose={close} />;
    case "deleteTask":
      return (
        <DeleteTaskDialog
          key="deleteTask"
          task={modal.task}
          vaultConnected={state.vault !== null}
          undoShortcut={formatShortcut("Ctrl+Z", state.isMac)}
          onConfirm={(choice) => closeAfter(() => controller.confirmDeleteTask(modal.task, choice))()}
          onClose={close}
        />
      );
    case "tagsPriority":
      return (
        <TagsPriorityDialog
          key="tagsPriority"
          task={modal.task}
          onSave={(fields) =>
            closeAfter(async () => {
              const result = await controller.patchTask(modal.task, fields);
              if (state.vault === null || (result !== undefined && result.mutationApplied !== false)) {
                controller.announce(t("announce.savedTags", { title: modal.task.title }));
              }
            })()
          }
          onClose={close}
        />
      );
    case "trash":
      return state.vault ? (
        <TrashDialog
          key="trash"
          listTrash={controller.listTrash}
          liveTaskIds={new Set(state.tasks.map((task) => task.id))}
          onRestore={controller.restoreTrashedTask}
          onClose={close}
          macDesktop={state.isMac}
        />
      ) : null;
    case "conflicts":
      return state.vault ? (
        <ConflictCopiesDialog
          key="conflicts"
          listCopies={controller.listConflictCopies}
          onKeepCopy={controller.keepConflictVersion}
          onKeepCurrent={controller.keepCurrentVersion}
          onClose={close}
        />
      ) : null;
    case "settings": {
      const { shellHooks, aiTab, accountTab } = settingsSlots;
      return (
        <SettingsHost
          key="settings"
          controller={controller}
          state={state}
          tab={modal.tab}
          openAtLogin={shellHooks.openAtLogin}
          quickAddShortcut={shellHooks.quickAddShortcut}
          autoBackup={shellHooks.autoBackup}
          onQuit={isShellPresent() ? () => void shellHooks.quit() : undefined}
          aiTab={aiTab}
          accountTab={accountTab}
        />
      );
    }
    case "quickCapture":
      return <QuickCaptureDialog key="quickCapture" onSave={(input) => closeAfter(() => controller.addOneTask(input))()} onClose={close} />;
    case "schedule":
      return (
        <ScheduleDialog key="schedule" task={modal.task} onSave={(fields) => closeAfter(() => controller.patchTask(modal.task, fields))()} onClose={close} />
      );
    case "aiReview":
      return (
        <AiReviewDialog
          key="aiReview"
          items={(Array.isArray(modal.items) ? modal.items : []) as ClassifiedItem[]}
          status={typeof modal.status === "string" ? modal.status : ""}
          onClose={() => {
            close();
            aiReview?.discard();
          }}
          onConfirm={(items) => closeAfter(() => aiReview?.confirm(items))()}
        />
      );
    case "welcome":
      return (
        <WelcomeDialog
          key="welcome"
          vault={state.vault}
          vaultDescription={state.vault ? vaultDescription(state.vault) : ""}
          defaultVaultPath={state.defaultVaultPath}
          firstRun={modal.source !== "settings"}
          aiProvider={state.appSettings.aiProvider}
          proConfigured={account.configured}
          onClose={close}
          onUseDefaultVault={() => controller.connectVault({ useDefault: true, trusted: true })}
          onConnectVault={() => controller.connectVault()}
          onAddExampleTasks={controller.addExampleTasks}
          onChooseProvider={(provider) => controller.settings.updateAppSettings({ aiProvider: provider as AppSettings["aiProvider"] })}
          onUseApp={() => finishOnboarding(controller, "skip")}
          onOpenSettings={() => finishOnboarding(controller, "settings")}
          onOpenPro={() => finishOnboarding(controller, "pro")}
        />
      );
    case "notices":
      return (
        <NoticesDialog key="notices" loadNotices={loadNotices} onClose={() => controller.openModal({ type: "settings", tab: "about" })} />
      );
    case "pro":
      // Opened from the settings, it goes back to their Account tab.
      return (
        <Fragment key="pro">
          {account.dialog(() => (modal.returnTo === "settings" ? controller.openModal({ type: "settings", tab: "billing" }) : close()))}
        </Fragment>
      );
  }
}
