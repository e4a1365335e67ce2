// Keeps a menu inside the window, 8 px from its edges.

export const MENU_MARGIN = 8;
export const MENU_ESTIMATE = { width: 190, height: 230 } as const;

export function clampMenuPosition(
  x: number,
  y: number,
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, viewport.width - menu.width - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, viewport.height - menu.height - MENU_MARGIN)),
  };
}
