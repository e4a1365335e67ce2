import { memo, useMemo, useRef, type ReactNode } from "react";
import type { Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { TaskRow } from "../board/TaskRow";
import { rowCallbacksOf, type TaskRowCallbacks } from "../board/types";
import { indexOfId, RowWindowRest, useRowWindow } from "../board/useRowWindow";
import { DUE_BUCKET_HEADING, doneDayGroups, doneDayLabel, doneInLastSevenDays, dueBucketGroups } from "./groups";

export type ListViewId = "due" | "schedule" | "completed";

export interface TaskListViewProps extends TaskRowCallbacks {
  view: ListViewId | string;
  tasks: readonly Task[];
  searching: boolean;
  today: string;
  editingTaskId: string | null;
  expandedNotes: ReadonlySet<string>;
  onReopen: (task: Task) => unknown;
  onOpenWeekReview: () => void;
  // The rolling Done count is measured from this instant; the controller's clock by default.
  now?: () => Date;
}

const TITLE_KEYS: Record<string, string> = {
  due: "list.dueTitle",
  schedule: "list.recurringTitle",
  completed: "list.doneTitle",
};

const EMPTY_KEYS: Record<string, string> = {
  due: "list.emptyDue",
  schedule: "list.emptyRecurring",
  completed: "list.emptyDone",
};

function Group({ className, headingClass, heading, count, children }: {
  className: string;
  headingClass: string;
  heading: string;
  count?: number;
  children: ReactNode;
}) {
  // Named by the heading's words alone: the size beside them is not part of the name.
  return (
    <section className={className} role="region" aria-label={heading}>
      <h3 className={headingClass}>
        {heading}
        {count !== undefined ? <span className="due-bucket-count">{count}</span> : null}
      </h3>
      {children}
    </section>
  );
}

function TaskListViewImpl(props: TaskListViewProps) {
  const { view, tasks, searching, today, editingTaskId, expandedNotes } = props;
  const { t, locale } = useTranslator();
  const now = props.now ?? (() => new Date());

  const row = (task: Task) => (
    <TaskRow
      key={task.id}
      task={task}
      today={today}
      dragEnabled={false}
      quadrantTag
      completedView={view === "completed"}
      repeatIndicator={view === "schedule" ? "label" : "none"}
      editing={editingTaskId === task.id}
      notesOpen={expandedNotes.has(task.id)}
      {...rowCallbacksOf(props)}
      onComplete={view === "completed" ? props.onReopen : props.onComplete}
    />
  );

  const dueGroups = useMemo(() => (view === "due" ? dueBucketGroups(tasks) : []), [view, tasks]);
  const doneGroups = useMemo(() => (view === "completed" ? doneDayGroups(tasks) : []), [view, tasks]);

  // A long list is built from the top as far as it is seen (groups count as one run of
  // rows); the task being edited is always built.
  const scrollRef = useRef<HTMLDivElement>(null);
  const ordered = useMemo(
    () => (view === "due" ? dueGroups : view === "completed" ? doneGroups : [{ tasks }]).flatMap((group) => group.tasks),
    [view, tasks, dueGroups, doneGroups],
  );
  const rows = useRowWindow(ordered.length, scrollRef, indexOfId(ordered, editingTaskId));
  let budget = rows.shown;
  const built = (list: readonly Task[]): readonly Task[] => {
    const part = budget >= list.length ? list : list.slice(0, Math.max(0, budget));
    budget -= part.length;
    return part;
  };

  let body: ReactNode;
  if (tasks.length === 0) {
    body = <p className="empty-state">{t(searching ? "list.noMatches" : (EMPTY_KEYS[view] ?? "list.empty"))}</p>;
  } else if (view === "due") {
    body = dueGroups.map((group) => {
      const part = built(group.tasks);
      return part.length === 0 ? null : (
        <Group
          key={group.bucket}
          className="due-bucket-group"
          headingClass="due-bucket-heading"
          heading={t(DUE_BUCKET_HEADING[group.bucket])}
          count={group.tasks.length}
        >
          {part.map(row)}
        </Group>
      );
    });
  } else if (view === "completed") {
    body = doneGroups.map((group) => {
      const part = built(group.tasks);
      return part.length === 0 ? null : (
        <Group
          key={group.key || "earlier"}
          className="done-day-group"
          headingClass="done-day-heading"
          heading={doneDayLabel(group.key, today, locale, t)}
        >
          {part.map(row)}
        </Group>
      );
    });
  } else {
    body = built(tasks).map(row);
  }

  return (
    <section className="list-view">
      <header className="list-view-header">
        <h2>{t(TITLE_KEYS[view] ?? "list.tasksTitle")}</h2>
        {view === "completed" ? (
          <>
            <span className="list-count">{t("list.doneThisWeek", { count: doneInLastSevenDays(tasks, now()) })}</span>
            <button
              type="button"
              className="btn week-review-open"
              aria-label={t("weekReview.open")}
              onClick={props.onOpenWeekReview}
            >
              {t("weekReview.title")}
            </button>
          </>
        ) : null}
      </header>
      <div className="list-scroll" ref={scrollRef}>
        {body}
        <RowWindowRest rows={rows} />
      </div>
    </section>
  );
}

export const TaskListView = memo(TaskListViewImpl);
