import { describe, expect, it } from "vitest";
import { anchoredIndex, beyondDragThreshold, dropTargetAt, sameDropTarget } from "./dropTarget";

const rows = [
  { id: "a", top: 0, bottom: 40 },
  { id: "b", top: 44, bottom: 84 },
  { id: "c", top: 88, bottom: 128 },
];

describe("dropTargetAt", () => {
  it.each([
    ["above the first row", 5, "x", { destinationIndex: 0, anchorTaskId: "a", placement: "before" }],
    ["exactly on a midpoint goes after that row", 20, "x", { destinationIndex: 1, anchorTaskId: "b", placement: "before" }],
    ["below every row", 500, "x", { destinationIndex: 3, anchorTaskId: "c", placement: "after" }],
    ["the dragged row does not count", 50, "a", { destinationIndex: 0, anchorTaskId: "b", placement: "before" }],
    ["past the others while dragging the last", 120, "c", { destinationIndex: 2, anchorTaskId: "b", placement: "after" }],
  ])("%s", (_name, y, dragged, expected) => {
    expect(dropTargetAt(2, dragged, y, rows)).toEqual({ destinationQuadrant: 2, ...expected });
  });

  it("dragging the only row of a quadrant over it gives an empty placement at 0", () => {
    expect(dropTargetAt(4, "a", 10, [rows[0]])).toEqual({
      destinationQuadrant: 4,
      destinationIndex: 0,
      anchorTaskId: "",
      placement: "empty",
    });
  });

  it.each([[0], [5], [2.5], ["1"], [null]])("quadrant %s gives no target", (quadrant) => {
    expect(dropTargetAt(quadrant, "x", 10, rows)).toBeNull();
  });

  it.each([[NaN], [Infinity]])("pointer %s gives no target", (y) => {
    expect(dropTargetAt(1, "x", y, rows)).toBeNull();
  });

  it("compares targets field by field", () => {
    const target = dropTargetAt(1, "x", 5, rows);
    expect(sameDropTarget(target, dropTargetAt(1, "x", 6, rows))).toBe(true);
    expect(sameDropTarget(target, dropTargetAt(1, "x", 30, rows))).toBe(false);
    expect(sameDropTarget(null, null)).toBe(true);
    expect(sameDropTarget(target, null)).toBe(false);
  });
});

describe("drag threshold", () => {
  it.each([
    [6, 0, false],
    [6.1, 0, true],
    [4, 4, false],
    [5, 4, true],
  ])("a move of (%s, %s) starts a drag: %s", (dx, dy, expected) => {
    expect(beyondDragThreshold(dx, dy)).toBe(expected);
  });
});

describe("anchoredIndex", () => {
  // Full column a..e; a filter shows only b and d.
  const column = ["a", "b", "c", "d", "e"];
  it.each([
    ["before a shown row", { anchorTaskId: "d", placement: "before", destinationIndex: 1 }, 3],
    ["after the last shown row", { anchorTaskId: "d", placement: "after", destinationIndex: 2 }, 4],
    ["in a quadrant that shows nothing", { anchorTaskId: "", placement: "empty", destinationIndex: 0 }, 0],
    ["an anchor that has gone falls back to the shown index", { anchorTaskId: "zz", placement: "before", destinationIndex: 2 }, 2],
  ] as const)("%s", (_name, drop, expected) => {
    expect(anchoredIndex(column, drop)).toBe(expected);
  });
});
