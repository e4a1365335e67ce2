import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

// A long list is built from its top down, only as far as the user can see and a screenful
// beyond: a quadrant of thousands of tasks opens as fast as one of fifty. The first frame
// with rows shows the rows in view only; the ones just past its end come in the frame after.
// The rest of the list stands in as one empty block of about its height, so the scroll bar
// keeps its size; scrolling towards that block (by wheel, scroll bar or focus) builds the
// rows it covers before the next paint. Rows once built stay, so focus, tab order and drop
// targets work as in a fully built list.

/** Rows built before anything is measured, where the window has no height to go by. */
const FIRST_ROWS = 12;
// How far past the visible end rows are built once the list has been shown, in pixels.
const BEYOND_PX = 400;
// A row's height with its gap, until rows are measured.
const ROW_GUESS_PX = 40;

/**
 * The rows built before anything is measured: as many as fit, at the guessed row height, in
 * `viewShare` of the window's height, the most of it the list can take. Reading the
 * window's height lays nothing out, and a list that turns out taller is filled before the
 * first paint.
 */
export function firstRows(viewShare = 1, windowHeight = typeof window === "undefined" ? 0 : window.innerHeight): number {
  if (!(windowHeight > 0)) return FIRST_ROWS;
  return Math.max(1, Math.ceil((windowHeight * viewShare) / ROW_GUESS_PX));
}

export interface RowWindow {
  /** How many of the list's rows to build, from the top. */
  shown: number;
  /** The height the rows not built stand in for, in pixels (0 when all are built). */
  restHeight: number;
  /** Where the stand-in block goes. */
  restRef: RefObject<HTMLDivElement | null>;
}

/**
 * The rows of a list of `total` rows to build inside `scrollRef`'s scrolling box.
 * `keepIndex` names a row that must be built (a row just moved there or being edited);
 * `viewShare` is the most of the window's height the box can take.
 */
export function useRowWindow(total: number, scrollRef: RefObject<HTMLElement | null>, keepIndex = -1, viewShare = 1): RowWindow {
  const [limit, setLimit] = useState(() => firstRows(viewShare));
  const [rowHeight, setRowHeight] = useState(ROW_GUESS_PX);
  const [beyond, setBeyond] = useState(0);
  const restRef = useRef<HTMLDivElement>(null);
  const shown = Math.min(total, Math.max(limit, keepIndex + 1));

  // Builds more rows when the stand-in block reaches into the visible part (and the
  // margin past it): as many as would fill the gap at the measured row height.
  const fill = useCallback(() => {
    const rest = restRef.current;
    const scroller = scrollRef.current;
    if (!rest || !scroller || scroller.clientHeight === 0) return;
    const restTop = rest.getBoundingClientRect().top;
    const wantedBottom = scroller.getBoundingClientRect().bottom + beyond;
    // Rows are measured from the top of the first thing built before the stand-in.
    const first = rest.parentElement?.firstElementChild;
    const stackTop = first && first !== rest ? first.getBoundingClientRect().top : restTop;
    const measured = shown > 0 && restTop > stackTop ? (restTop - stackTop) / shown : rowHeight;
    if (Math.abs(measured - rowHeight) >= 1) setRowHeight(measured);
    if (restTop >= wantedBottom) return;
    const more = Math.ceil((wantedBottom - restTop) / Math.max(measured, 8));
    setLimit((current) => Math.max(current, shown + more));
  }, [scrollRef, shown, rowHeight, beyond]);

  // Before the first paint and after every change of what is built.
  useLayoutEffect(() => {
    if (shown < total) fill();
  });

  // The margin past the view once the first frame with rows in it is out. A list that was
  // shown empty (a folder still being read) waits for its rows, so that its first frame with
  // them builds only those in view too.
  const empty = total === 0;
  useEffect(() => {
    if (beyond > 0 || empty) return;
    const frame = requestAnimationFrame(() => setBeyond(BEYOND_PX));
    return () => cancelAnimationFrame(frame);
  }, [beyond, empty]);

  useEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller || shown >= total) return;
    scroller.addEventListener("scroll", fill, { passive: true });
    window.addEventListener("resize", fill);
    return () => {
      scroller.removeEventListener("scroll", fill);
      window.removeEventListener("resize", fill);
    };
  }, [scrollRef, fill, shown, total]);

  return { shown, restHeight: shown < total ? Math.round((total - shown) * rowHeight) : 0, restRef };
}

/** Where a row of `items` with the id `id` stands, for `useRowWindow`'s `keepIndex` (-1 when none). */
export function indexOfId(items: readonly { id: string }[], id: string | null): number {
  return id === null ? -1 : items.findIndex((item) => item.id === id);
}

/** The empty block that stands in for the rows not built yet; nothing once all are. */
export function RowWindowRest({ rows }: { rows: RowWindow }) {
  if (rows.restHeight <= 0) return null;
  return <div ref={rows.restRef} className="task-stack-rest" style={{ height: rows.restHeight }} aria-hidden="true" />;
}
