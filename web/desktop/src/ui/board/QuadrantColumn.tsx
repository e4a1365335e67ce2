import { memo, useRef, type MouseEvent, type ReactNode } from "react";
import { Plus } from "lucide-react";
import type { Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import type { DropTarget } from "./dropTarget";
import { InlineAddField } from "./InlineAddField";
import { displayOf, quadrantStyle, QuadrantGlyph } from "./quadrants";
import { TaskRow, type RowDragHandlers } from "./TaskRow";
import { rowCallbacksOf, type TaskRowCallbacks } from "./types";
import { indexOfId, RowWindowRest, useRowWindow } from "./useRowWindow";

export interface QuadrantColumnProps extends TaskRowCallbacks {
  quadrant: 1 | 2 | 3 | 4;
  tasks: readonly Task[];
  today: string;
  dropTarget: DropTarget | null;
  addOpen: boolean;
  editingTaskId: string | null;
  expandedNotes: ReadonlySet<string>;
  dropAnimatingId: string | null;
  notesSaveDelayMs?: number;
  drag: RowDragHandlers;
  onBeginAdd: (quadrant: 1 | 2 | 3 | 4) => void;
  onCancelAdd: () => void;
  onAdd: (quadrant: 1 | 2 | 3 | 4, title: string) => Promise<boolean> | boolean;
}

// The board's quadrants stand in two rows, so a quadrant's list is never taller than half
// the window.
const QUADRANT_SHARE = 0.5;

const NOT_EMPTY_SPACE = "button, a, input, textarea, select, [contenteditable='true'], [data-task-id], .task-drag-overlay";

function QuadrantColumnView(props: QuadrantColumnProps) {
  const { quadrant, tasks, today, dropTarget, addOpen, editingTaskId, expandedNotes, dropAnimatingId, drag } = props;
  const { t } = useTranslator();
  const display = displayOf(quadrant);
  const action = t(display.actionKey);
  const scrollRef = useRef<HTMLDivElement>(null);
  // A row just moved or being edited is always built, so it can take focus.
  const rows = useRowWindow(tasks.length, scrollRef, indexOfId(tasks, dropAnimatingId ?? editingTaskId), QUADRANT_SHARE);
  const built = rows.shown < tasks.length ? tasks.slice(0, rows.shown) : tasks;

  const indicator = <div className="task-drop-indicator" aria-hidden="true" data-testid="drop-indicator" />;
  const onDoubleClick = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest(NOT_EMPTY_SPACE)) return;
    props.onBeginAdd(quadrant);
  };

  return (
    <section
      className={dropTarget ? "quadrant is-drop-target" : "quadrant"}
      data-quadrant={quadrant}
      style={quadrantStyle(quadrant)}
      aria-label={action}
      onDoubleClick={onDoubleClick}
    >
      <header className="quadrant-header">
        <QuadrantGlyph quadrant={quadrant} />
        <div className="quadrant-heading">
          <h2 className="quadrant-action">{action}</h2>
          <span className="quadrant-label">{t(display.labelKey)}</span>
        </div>
        <span className="task-count">{tasks.length}</span>
        <button
          type="button"
          className="quadrant-add hit-target"
          title={t("matrix.addNewTask")}
          aria-label={t("matrix.addTaskTo", { action })}
          onClick={() => props.onBeginAdd(quadrant)}
        >
          <Plus size={14} aria-hidden="true" />
        </button>
      </header>
      <div className="task-scroll" ref={scrollRef}>
        <div className="task-stack">
          {tasks.length === 0 && !addOpen ? <p className="quadrant-empty-hint">{t("matrix.dropHint")}</p> : null}
          {dropTarget?.placement === "empty" ? indicator : null}
          {built.map((task) => (
            <RowWithIndicator
              key={task.id}
              indicatorBefore={dropTarget?.placement === "before" && dropTarget.anchorTaskId === task.id}
              indicatorAfter={dropTarget?.placement === "after" && dropTarget.anchorTaskId === task.id}
              indicator={indicator}
            >
              <TaskRow
                task={task}
                today={today}
                dragEnabled
                repeatIndicator="glyph"
                editing={editingTaskId === task.id}
                notesOpen={expandedNotes.has(task.id)}
                dropAnimating={dropAnimatingId === task.id}
                notesSaveDelayMs={props.notesSaveDelayMs}
                drag={drag}
                {...rowCallbacksOf(props)}
              />
            </RowWithIndicator>
          ))}
          <RowWindowRest rows={rows} />
          {addOpen ? <InlineAddField quadrant={quadrant} onAdd={props.onAdd} onCancelAdd={props.onCancelAdd} /> : null}
        </div>
      </div>
    </section>
  );
}

function RowWithIndicator({
  indicatorBefore,
  indicatorAfter,
  indicator,
  children,
}: {
  indicatorBefore: boolean;
  indicatorAfter: boolean;
  indicator: ReactNode;
  children: ReactNode;
}) {
  return (
    <>
      {indicatorBefore ? indicator : null}
      {children}
      {indicatorAfter ? indicator : null}
    </>
  );
}

export const QuadrantColumn = memo(QuadrantColumnView);
