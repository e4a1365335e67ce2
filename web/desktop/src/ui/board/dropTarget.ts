// Where a dragged task would land among a quadrant's rows, and the indicator to draw for it.

export type DropPlacement = "before" | "after" | "empty";

export interface DropTarget {
  destinationQuadrant: 1 | 2 | 3 | 4;
  destinationIndex: number;
  anchorTaskId: string;
  placement: DropPlacement;
}

export interface RowBox {
  id: string;
  top: number;
  bottom: number;
}

export function dropTargetAt(
  quadrant: unknown,
  draggedTaskId: string,
  pointerY: number,
  rows: readonly RowBox[],
): DropTarget | null {
  if (quadrant !== 1 && quadrant !== 2 && quadrant !== 3 && quadrant !== 4) return null;
  if (!Number.isFinite(pointerY)) return null;
  const others = rows.filter((row) => row.id !== draggedTaskId);
  for (let index = 0; index < others.length; index += 1) {
    const row = others[index];
    const middle = row.top + (row.bottom - row.top) / 2;
    if (pointerY < middle) {
      return { destinationQuadrant: quadrant, destinationIndex: index, anchorTaskId: row.id, placement: "before" };
    }
  }
  const lastRow = others[others.length - 1];
  return lastRow
    ? { destinationQuadrant: quadrant, destinationIndex: others.length, anchorTaskId: lastRow.id, placement: "after" }
    : { destinationQuadrant: quadrant, destinationIndex: 0, anchorTaskId: "", placement: "empty" };
}

export function sameDropTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.destinationQuadrant === b.destinationQuadrant &&
    a.destinationIndex === b.destinationIndex &&
    a.anchorTaskId === b.anchorTaskId &&
    a.placement === b.placement
  );
}

// The straight-line distance a press must travel before it becomes a drag.
export const DRAG_THRESHOLD_PX = 6;

export function beyondDragThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) > DRAG_THRESHOLD_PX;
}

// Maps a drop named by its anchor row and side onto a column's full order (the column in
// board order, without the moved task). A search filter may hide rows between the shown
// ones; the anchor keeps the task exactly where the indicator was drawn.
export function anchoredIndex(
  columnIds: readonly string[],
  drop: { anchorTaskId: string; placement: DropPlacement; destinationIndex: number },
): number {
  if (drop.placement === "empty") return 0;
  const anchor = columnIds.indexOf(drop.anchorTaskId);
  if (anchor < 0) return drop.destinationIndex;
  return drop.placement === "before" ? anchor : anchor + 1;
}
