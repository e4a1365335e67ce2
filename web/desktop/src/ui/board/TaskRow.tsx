import { memo, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { Check, Repeat, X } from "lucide-react";
import { completionStamp, isRecurring, parseInstant, recurrenceLabel, type Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { completionDelayMs, INTERACTIVE_SELECTOR, isWithin, TEXT_ENTRY_SELECTOR } from "../motion";
import { beyondDragThreshold } from "./dropTarget";
import { dateFormat, dueLabel, type DueLabel } from "./dueLabel";
import { displayOf, quadrantStyle, QuadrantGlyph, isQuadrant } from "./quadrants";
import { TaskNotesEditor } from "./TaskNotesEditor";
import type { MoveDirection, TaskRowCallbacks } from "./types";

// What the board lends a draggable row: the drop target lives in the board, the row only
// reports where its pointer is.
export interface RowDragHandlers {
  onDragPress: () => void;
  onDragMove: (task: Task, x: number, y: number) => void;
  onDragEnd: (task: Task, x: number, y: number, began: boolean) => void;
  onKeyboardMove: (task: Task, direction: MoveDirection, shiftKey: boolean) => void;
}

export interface TaskRowProps extends TaskRowCallbacks {
  task: Task;
  today: string;
  dragEnabled?: boolean;
  completedView?: boolean;
  quadrantTag?: boolean;
  repeatIndicator?: "glyph" | "label" | "none";
  editing?: boolean;
  notesOpen?: boolean;
  dropAnimating?: boolean;
  notesSaveDelayMs?: number;
  drag?: RowDragHandlers;
}

const BASE_SHORTCUTS = "Shift+F10 ContextMenu F2 Delete Enter";
const MOVE_SHORTCUTS = "Alt+ArrowUp Alt+ArrowDown Alt+ArrowLeft Alt+ArrowRight Alt+Shift+ArrowUp Alt+Shift+ArrowDown";
const ARROWS: Record<string, MoveDirection> = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
};

interface DragState {
  pointerId: number;
  startX: number;
  startY: number;
  offsetX: number;
  offsetY: number;
  width: number;
  began: boolean;
  cleanup: () => void;
}

function DragGrip() {
  return (
    <span className="drag-grip" aria-hidden="true">
      {[0, 1, 2, 3, 4, 5].map((dot) => (
        <span key={dot} />
      ))}
    </span>
  );
}

function TitleEditor({ task, onEditDone }: { task: Task; onEditDone: TaskRowCallbacks["onEditDone"] }) {
  const { t } = useTranslator();
  const [value, setValue] = useState(task.title);
  const inputRef = useRef<HTMLInputElement>(null);
  const reported = useRef(false);

  useEffect(() => {
    setValue(task.title);
    reported.current = false;
  }, [task.title]);

  useLayoutEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);

  const report = (title: string) => {
    if (reported.current) return;
    reported.current = true;
    onEditDone(task, title);
  };
  const commit = () => {
    const trimmed = value.trim();
    report(trimmed !== "" && trimmed !== task.title ? trimmed : task.title);
  };

  return (
    <input
      ref={inputRef}
      className="task-edit-input"
      value={value}
      aria-label={t("task.editTitle", { title: task.title })}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          commit();
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          report(task.title);
        }
      }}
      onBlur={commit}
    />
  );
}

function completedTime(task: Task, locale: string): string {
  const instant = parseInstant(completionStamp(task));
  if (!instant) return "";
  return dateFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(instant);
}

function DuePill({ label, title, onClick }: { label: DueLabel | null; title: string; onClick: () => void }) {
  const { t } = useTranslator();
  if (!label) return <span className="due-placeholder" aria-hidden="true" />;
  return (
    <button
      type="button"
      className={`due-pill ${label.tone}`}
      aria-label={t("task.changeDue", { title, date: label.description || label.text })}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
    >
      {label.text}
    </button>
  );
}

function TaskRowView(props: TaskRowProps) {
  const {
    task,
    today,
    dragEnabled = false,
    completedView = false,
    quadrantTag = false,
    repeatIndicator = "none",
    editing = false,
    notesOpen = false,
    dropAnimating = false,
    notesSaveDelayMs,
    drag,
  } = props;
  const { t, locale } = useTranslator();
  const hintId = useId();
  const rowRef = useRef<HTMLElement>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const dragState = useRef<DragState | null>(null);
  const [dragging, setDragging] = useState(false);
  const [completing, setCompleting] = useState(false);
  const completion = useRef<{ timer: number | null; run: (() => void) | null; pending: boolean }>({
    timer: null,
    run: null,
    pending: false,
  });
  const mounted = useRef(true);
  const latest = useRef(props);
  latest.current = props;

  const label = dueLabel(task, today, t, locale);
  const canDrag = dragEnabled && drag !== undefined;
  const display = displayOf(task.quadrant);

  useEffect(() => {
    mounted.current = true;
    const pendingCompletion = completion.current;
    return () => {
      mounted.current = false;
      dragState.current?.cleanup();
      // A completion waiting for its animation is carried out rather than dropped.
      if (pendingCompletion.timer !== null && pendingCompletion.run) {
        window.clearTimeout(pendingCompletion.timer);
        pendingCompletion.timer = null;
        pendingCompletion.run();
      }
    };
  }, []);

  const startCompletion = () => {
    const state = completion.current;
    if (state.pending) return;
    state.pending = true;
    setCompleting(true);
    const run = () => {
      state.run = null;
      state.timer = null;
      const current = latest.current;
      let outcome: unknown;
      try {
        outcome = current.onComplete(current.task);
      } catch {
        outcome = undefined;
      }
      Promise.resolve(outcome)
        .catch(() => undefined)
        .finally(() => {
          state.pending = false;
          if (mounted.current) setCompleting(false);
        });
    };
    const delay = completionDelayMs();
    if (delay === 0) {
      run();
      return;
    }
    state.run = run;
    state.timer = window.setTimeout(run, delay);
  };

  const endDrag = (x: number, y: number, report: boolean) => {
    const state = dragState.current;
    if (!state) return;
    dragState.current = null;
    state.cleanup();
    if (mounted.current) setDragging(false);
    if (report) latest.current.drag?.onDragEnd(latest.current.task, x, y, state.began);
    return state.began;
  };

  const placeOverlay = (x: number, y: number) => {
    const state = dragState.current;
    const overlay = overlayRef.current;
    if (!state || !overlay) return;
    overlay.style.left = `${x - state.offsetX}px`;
    overlay.style.top = `${y - state.offsetY}px`;
    overlay.style.width = `${state.width}px`;
  };

  // Once the preview exists, put it under the pointer before the first paint.
  useLayoutEffect(() => {
    if (!dragging) return;
    const state = dragState.current;
    if (state) placeOverlay(state.startX, state.startY);
  }, [dragging]);

  const onPointerDown = (event: ReactPointerEvent<HTMLElement>) => {
    if (!canDrag || completion.current.pending || event.button !== 0) return;
    if (isWithin(event.target, INTERACTIVE_SELECTOR)) return;
    const row = rowRef.current;
    if (!row) return;
    latest.current.drag?.onDragPress();
    dragState.current?.cleanup();
    const rect = row.getBoundingClientRect();
    const pointerId = event.pointerId;
    const onMove = (move: PointerEvent) => {
      const state = dragState.current;
      if (!state || move.pointerId !== pointerId) return;
      if (!state.began) {
        if (!beyondDragThreshold(move.clientX - state.startX, move.clientY - state.startY)) return;
        state.began = true;
        setDragging(true);
      }
      move.preventDefault();
      placeOverlay(move.clientX, move.clientY);
      latest.current.drag?.onDragMove(latest.current.task, move.clientX, move.clientY);
    };
    const onUp = (up: PointerEvent) => {
      if (up.pointerId !== pointerId) return;
      if (dragState.current?.began) up.preventDefault();
      endDrag(up.clientX, up.clientY, true);
    };
    const onCancel = (cancel: PointerEvent) => {
      if (cancel.pointerId !== pointerId) return;
      endDrag(cancel.clientX, cancel.clientY, false);
      latest.current.drag?.onDragPress();
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    dragState.current = {
      pointerId,
      startX: event.clientX,
      startY: event.clientY,
      offsetX: event.clientX - rect.left,
      offsetY: event.clientY - rect.top,
      width: rect.width,
      began: false,
      cleanup: () => {
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onUp);
        window.removeEventListener("pointercancel", onCancel);
      },
    };
  };

  const openMenuFromKeyboard = () => {
    const row = rowRef.current;
    if (!row) return;
    const rect = row.getBoundingClientRect();
    latest.current.onContextMenu({ x: rect.left + 16, y: rect.bottom, row }, task);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    const { key } = event;
    if (key === "ContextMenu" || (key === "F10" && event.shiftKey)) {
      event.preventDefault();
      openMenuFromKeyboard();
      return;
    }
    if (!event.altKey && !event.ctrlKey && !event.metaKey) {
      if (key === "F2" && !completedView) {
        event.preventDefault();
        latest.current.onRequestEdit(task);
      } else if (key === "Delete") {
        event.preventDefault();
        latest.current.onDelete(task);
      } else if (key === "Enter") {
        event.preventDefault();
        latest.current.onToggleNotes(task.id);
      }
      return;
    }
    if (event.altKey && canDrag && ARROWS[key]) {
      event.preventDefault();
      latest.current.drag?.onKeyboardMove(task, ARROWS[key], event.shiftKey);
    }
  };

  const classes = ["task-row"];
  if (!dragEnabled) classes.push("is-static");
  if (dragging) classes.push("is-dragging");
  if (dropAnimating) classes.push("is-drop-animating");
  if (completing) classes.push("is-completing");
  if (completedView) classes.push("is-completed-view");

  const tags = Array.isArray(task.tags) ? task.tags.map(String) : [];
  const repeating = isRecurring(task.recurrence);
  const cadence = repeating ? recurrenceLabel(task.recurrence) : "";
  const shortcuts = canDrag ? `${BASE_SHORTCUTS} ${MOVE_SHORTCUTS}` : BASE_SHORTCUTS;

  const portalHost = typeof document !== "undefined" ? (rowRef.current?.closest(".desktop-shell") ?? document.body) : null;

  return (
    <article
      ref={rowRef}
      className={classes.join(" ")}
      tabIndex={0}
      data-task-id={task.id}
      aria-label={task.title}
      aria-describedby={canDrag ? hintId : undefined}
      aria-keyshortcuts={shortcuts}
      draggable={false}
      style={quadrantStyle(task.quadrant)}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
      onDoubleClick={(event) => {
        if (isWithin(event.target, TEXT_ENTRY_SELECTOR)) return;
        latest.current.onToggleNotes(task.id);
      }}
      onContextMenu={(event) => {
        if (isWithin(event.target, TEXT_ENTRY_SELECTOR)) return;
        event.preventDefault();
        event.stopPropagation();
        latest.current.onContextMenu({ x: event.clientX, y: event.clientY, row: rowRef.current }, task);
      }}
    >
      <div className={canDrag ? "task-top-row is-draggable" : "task-top-row"}>
        {canDrag ? <DragGrip /> : null}
        {completedView ? (
          <button
            type="button"
            className="done-check is-done"
            aria-label={t("task.markNotDone", { title: task.title })}
            title={t("task.markNotDoneTitle")}
            onClick={(event) => {
              event.stopPropagation();
              latest.current.onComplete(task);
            }}
          >
            <Check size={11} strokeWidth={3} aria-hidden="true" />
          </button>
        ) : (
          <button
            type="button"
            className="done-check"
            aria-label={t("task.markDone", { title: task.title })}
            disabled={completing}
            onClick={(event) => {
              event.stopPropagation();
              startCompletion();
            }}
          >
            {completing ? <Check size={11} strokeWidth={3} aria-hidden="true" /> : null}
          </button>
        )}
        <div className="task-title-line">
          {editing ? (
            <TitleEditor task={task} onEditDone={latest.current.onEditDone} />
          ) : (
            <>
              <span className="task-title">{task.title}</span>
              {quadrantTag && isQuadrant(task.quadrant) ? (
                <span className="task-quadrant-tag">
                  <QuadrantGlyph quadrant={task.quadrant} />
                  {t(display.actionKey)}
                </span>
              ) : null}
              {task.priority === "high" ? <span className="task-priority-tag">{t("priority.high")}</span> : null}
              {tags.map((tag) => (
                <button
                  key={tag}
                  type="button"
                  className="task-tag"
                  aria-label={t("task.showTagged", { tag })}
                  onClick={(event) => {
                    event.stopPropagation();
                    latest.current.onTagClick(tag);
                  }}
                >
                  #{tag}
                </button>
              ))}
              {repeating && repeatIndicator === "glyph" ? (
                <span className="task-repeat-glyph" title={cadence} role="img" aria-label={cadence}>
                  <Repeat size={11} aria-hidden="true" />
                </span>
              ) : null}
              {repeating && repeatIndicator === "label" ? <span className="task-repeat-pill">{cadence}</span> : null}
            </>
          )}
        </div>
        {completedView ? (
          <>
            <span className="completed-time">{completedTime(task, locale)}</span>
            <button
              type="button"
              className="task-delete-button"
              title={t("task.deleteTitle")}
              aria-label={t("task.deleteLabel", { title: task.title })}
              onClick={(event) => {
                event.stopPropagation();
                latest.current.onDelete(task);
              }}
            >
              <X size={13} aria-hidden="true" />
            </button>
          </>
        ) : (
          <DuePill label={label} title={task.title} onClick={() => latest.current.onDate(task)} />
        )}
      </div>
      {canDrag ? (
        <span id={hintId} className="sr-only">
          {t("task.reorderHint")}
        </span>
      ) : null}
      {notesOpen ? (
        <TaskNotesEditor
          task={task}
          onNotesChange={latest.current.onNotesChange}
          onClose={() => {
            latest.current.onToggleNotes(task.id);
            rowRef.current?.focus();
          }}
          saveDelayMs={notesSaveDelayMs}
        />
      ) : null}
      {dragging && portalHost
        ? createPortal(
            <div ref={overlayRef} className="task-drag-overlay" style={quadrantStyle(task.quadrant)} aria-hidden="true">
              <div className="task-top-row is-draggable">
                <DragGrip />
                <span className="done-check" />
                <div className="task-title-line">
                  <span className="task-title">{task.title}</span>
                </div>
                {label ? <span className={`due-pill ${label.tone}`}>{label.text}</span> : <span className="due-placeholder" />}
              </div>
            </div>,
            portalHost,
          )
        : null}
    </article>
  );
}

export const TaskRow = memo(TaskRowView);
