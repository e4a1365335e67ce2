// Where a dropdown list opens: below its button when it fits, else on the side with more
// room, limited to the room it has (never below 64 px so it stays usable).

export interface Band {
  top: number;
  bottom: number;
}

export interface Placement {
  above: boolean;
  maxHeight: number | null;
}

const GAP = 4;
const MIN_HEIGHT = 64;
const CLIPPING = new Set(["auto", "scroll", "hidden", "clip"]);

export function visibleBand(element: Element): Band {
  const view = element.ownerDocument.defaultView;
  let top = 0;
  let bottom = view ? view.innerHeight : Number.POSITIVE_INFINITY;
  const body = element.ownerDocument.body;
  for (let node = element.parentElement; node && node !== body; node = node.parentElement) {
    const style = view?.getComputedStyle(node);
    if (!style) continue;
    if (CLIPPING.has(style.overflowY) || CLIPPING.has(style.overflowX) || CLIPPING.has(style.overflow)) {
      const rect = node.getBoundingClientRect();
      top = Math.max(top, rect.top);
      bottom = Math.min(bottom, rect.bottom);
    }
  }
  return { top: Math.max(0, top), bottom };
}

export function dropdownPlacement(
  button: { top: number; bottom: number },
  listHeight: number,
  band: Band,
): Placement {
  const below = band.bottom - button.bottom - GAP;
  const above = button.top - band.top - GAP;
  if (listHeight <= below) return { above: false, maxHeight: null };
  const openAbove = above > below;
  const space = openAbove ? above : below;
  if (listHeight > space) return { above: openAbove, maxHeight: Math.max(MIN_HEIGHT, Math.floor(space)) };
  return { above: openAbove, maxHeight: null };
}
