import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { dropTargetAt, sameDropTarget, type DropTarget, type RowBox } from "./dropTarget";
import { displayOf, QUADRANTS } from "./quadrants";
import { QuadrantColumn } from "./QuadrantColumn";
import type { RowDragHandlers } from "./TaskRow";
import { rowCallbacksOf, type MoveDirection, type ReorderAnswer, type ReorderRequest, type TaskRowCallbacks } from "./types";

type QuadrantNumber = 1 | 2 | 3 | 4;

export interface MatrixBoardProps extends TaskRowCallbacks {
  matrix: readonly (readonly [QuadrantNumber, readonly Task[]])[];
  inlineAddQuadrant: QuadrantNumber | null;
  editingTaskId: string | null;
  expandedNotes: ReadonlySet<string>;
  today: string;
  notesSaveDelayMs?: number;
  onBeginAdd: (quadrant: QuadrantNumber) => void;
  onCancelAdd: () => void;
  onAdd: (quadrant: QuadrantNumber, title: string) => Promise<boolean> | boolean;
  onReorder: (task: Task, request: ReorderRequest) => Promise<ReorderAnswer | null | undefined> | ReorderAnswer | null | undefined;
}

export const DROP_ANIMATION_MS = 320;
const EMPTY: readonly Task[] = [];

// Reads the drop target at a viewport point: the element under the pointer (the dragged row
// and the preview let hits through), its quadrant, and that quadrant's rows.
export function hitTestDrop(doc: Document, x: number, y: number, draggedTaskId: string): DropTarget | null {
  const element = doc.elementFromPoint(x, y);
  const quadrantElement = element?.closest("[data-quadrant]");
  if (!quadrantElement) return null;
  const rows: RowBox[] = Array.from(quadrantElement.querySelectorAll<HTMLElement>("[data-task-id]")).map((row) => {
    const rect = row.getBoundingClientRect();
    return { id: row.getAttribute("data-task-id") ?? "", top: rect.top, bottom: rect.bottom };
  });
  return dropTargetAt(Number(quadrantElement.getAttribute("data-quadrant")), draggedTaskId, y, rows);
}

// Gives a row moved by keyboard the focus back: its element is new when it changed
// quadrant. Focus the user has taken elsewhere meanwhile (the move's answer waits for the
// disk) stays where it is.
function focusRow(taskId: string, focusBefore: Element | null) {
  requestAnimationFrame(() => {
    const active = document.activeElement;
    if (active && active !== document.body && active !== focusBefore && active.isConnected) return;
    const rows = document.querySelectorAll<HTMLElement>("[data-task-id]");
    Array.from(rows)
      .find((row) => row.getAttribute("data-task-id") === taskId)
      ?.focus();
  });
}

type Matrix = MatrixBoardProps["matrix"];

// Where a task stands on the board: its quadrant and its row there, or "" when not shown.
function placeOf(matrix: Matrix, taskId: string): string {
  for (const [quadrant, tasks] of matrix) {
    const index = tasks.findIndex((task) => task.id === taskId);
    if (index >= 0) return `${quadrant}:${index}`;
  }
  return "";
}

function MatrixBoardView(props: MatrixBoardProps) {
  const { matrix, inlineAddQuadrant, editingTaskId, expandedNotes, today, notesSaveDelayMs } = props;
  const translator = useTranslator();
  const [dropTarget, setDropTargetState] = useState<DropTarget | null>(null);
  const [dropAnimatingId, setDropAnimatingId] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState<{ id: number; text: string } | null>(null);
  const targetRef = useRef<DropTarget | null>(null);
  const animationTimer = useRef<number | null>(null);
  // The task of the move in flight and where it stood: the controller may show the move
  // before its files are written, and the row slides in when it lands in its new place.
  const moving = useRef<{ id: string; from: string } | null>(null);
  const latest = useRef({ props, translator });
  latest.current = { props, translator };

  // The highlight and indicator redraw only when the target really changes.
  const setDropTarget = useCallback((next: DropTarget | null) => {
    if (sameDropTarget(targetRef.current, next)) return;
    targetRef.current = next;
    setDropTargetState(next);
  }, []);

  useEffect(
    () => () => {
      if (animationTimer.current !== null) window.clearTimeout(animationTimer.current);
    },
    [],
  );

  const animateDrop = useCallback((taskId: string) => {
    setDropAnimatingId(taskId);
    if (animationTimer.current !== null) window.clearTimeout(animationTimer.current);
    animationTimer.current = window.setTimeout(() => {
      animationTimer.current = null;
      setDropAnimatingId(null);
    }, DROP_ANIMATION_MS);
  }, []);

  // Before the frame that first shows the moved row in its new place.
  useLayoutEffect(() => {
    const move = moving.current;
    if (!move || placeOf(matrix, move.id) === move.from) return;
    moving.current = null;
    animateDrop(move.id);
  }, [matrix, animateDrop]);

  const reorder = useCallback(
    async (task: Task, request: ReorderRequest): Promise<boolean> => {
      setDropTarget(null);
      const focusBefore = typeof document === "undefined" ? null : document.activeElement;
      const move = { id: task.id, from: placeOf(latest.current.props.matrix, task.id) };
      moving.current = move;
      let answer: ReorderAnswer | null | undefined;
      try {
        answer = await latest.current.props.onReorder(task, request);
      } catch {
        if (moving.current === move) moving.current = null;
        return false;
      }
      const shownEarlier = moving.current !== move;
      if (!shownEarlier) moving.current = null;
      if (!answer || !answer.applied || !answer.task) return false;
      const moved = answer.task;
      if (!shownEarlier) animateDrop(moved.id);
      const { t } = latest.current.translator;
      const text = t("matrix.moved", {
        title: moved.title,
        position: Number(moved.position) + 1,
        quadrant: t(displayOf(moved.quadrant).actionKey),
      });
      setAnnouncement((previous) => ({ id: (previous?.id ?? 0) + 1, text }));
      if (request.kind === "keyboard") focusRow(moved.id, focusBefore);
      return true;
    },
    [setDropTarget, animateDrop],
  );

  const drag = useMemo<RowDragHandlers>(
    () => ({
      onDragPress: () => setDropTarget(null),
      onDragMove: (task, x, y) => setDropTarget(hitTestDrop(document, x, y, task.id)),
      onDragEnd: (task, x, y, began) => {
        const target = began ? hitTestDrop(document, x, y, task.id) : null;
        setDropTarget(null);
        if (!target) return;
        void reorder(task, {
          kind: "pointer",
          destinationQuadrant: target.destinationQuadrant,
          destinationIndex: target.destinationIndex,
          anchorTaskId: target.anchorTaskId,
          placement: target.placement,
        });
      },
      onKeyboardMove: (task: Task, direction: MoveDirection, shiftKey: boolean) => {
        void reorder(task, { kind: "keyboard", direction, shiftKey });
      },
    }),
    [reorder, setDropTarget],
  );

  const byQuadrant = new Map<QuadrantNumber, readonly Task[]>(matrix.map(([quadrant, tasks]) => [quadrant, tasks]));

  return (
    <>
      <section className="matrix-grid">
        {QUADRANTS.map((quadrant) => (
          <QuadrantColumn
            key={quadrant}
            quadrant={quadrant}
            tasks={byQuadrant.get(quadrant) ?? EMPTY}
            today={today}
            dropTarget={dropTarget && dropTarget.destinationQuadrant === quadrant ? dropTarget : null}
            addOpen={inlineAddQuadrant === quadrant}
            editingTaskId={editingTaskId}
            expandedNotes={expandedNotes}
            dropAnimatingId={dropAnimatingId}
            notesSaveDelayMs={notesSaveDelayMs}
            drag={drag}
            onBeginAdd={props.onBeginAdd}
            onCancelAdd={props.onCancelAdd}
            onAdd={props.onAdd}
            {...rowCallbacksOf(props)}
          />
        ))}
      </section>
      <div className="sr-only" aria-live="polite" aria-atomic="true" data-testid="board-announcer">
        {announcement ? <p key={announcement.id}>{announcement.text}</p> : null}
      </div>
    </>
  );
}

export const MatrixBoard = memo(MatrixBoardView);
