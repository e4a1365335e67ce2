import { Fragment, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslator } from "../../i18n/useTranslator";
import { displayOf, QuadrantGlyph } from "../board/quadrants";
import { clampMenuPosition, MENU_ESTIMATE } from "./clamp";

export interface MatrixTarget {
  id: string;
  // The matrix's shown name.
  label: string;
}

export interface TaskContextMenuProps {
  x: number;
  y: number;
  taskTitle: string;
  onDismiss: () => void;
  onEdit: () => void;
  onNotes: () => void;
  onDate: () => void;
  onTagsPriority: () => void;
  onOpenMarkdown: () => void;
  onRevealFile: () => void;
  onDelete: () => void;
  // Offered only for a completed task.
  onReopen?: () => void;
  moveQuadrantTargets: readonly (1 | 2 | 3 | 4)[];
  moveMatrixTargets: readonly MatrixTarget[];
  onMoveToQuadrant: (quadrant: 1 | 2 | 3 | 4) => void;
  onMoveToMatrix: (matrixId: string) => void;
}

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function TaskContextMenu(props: TaskContextMenuProps) {
  const { x, y, taskTitle, moveQuadrantTargets, moveMatrixTargets } = props;
  const { t } = useTranslator();
  const menuRef = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState(() => clampMenuPosition(x, y, MENU_ESTIMATE, viewport()));

  // The estimate stands until the menu is drawn; then its real size places it, and again on
  // every window resize.
  useLayoutEffect(() => {
    const place = () => {
      const menu = menuRef.current;
      if (!menu) return;
      const rect = menu.getBoundingClientRect();
      setPosition(clampMenuPosition(x, y, { width: rect.width, height: rect.height }, viewport()));
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [x, y]);

  useEffect(() => {
    menuRef.current?.querySelector<HTMLButtonElement>("button")?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? []);
    const index = items.indexOf(document.activeElement as HTMLButtonElement);
    const focus = (target: number) => {
      event.preventDefault();
      items[(target + items.length) % items.length]?.focus();
    };
    if (event.key === "ArrowDown") focus(index + 1);
    else if (event.key === "ArrowUp") focus(index < 0 ? items.length - 1 : index - 1);
    else if (event.key === "Home") focus(0);
    else if (event.key === "End") focus(items.length - 1);
    else if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      props.onDismiss();
    }
  };

  const item = (label: string, action: () => void, extra?: { danger?: boolean; ariaLabel?: string; glyph?: 1 | 2 | 3 | 4 }) => (
    <button
      type="button"
      role="menuitem"
      className={extra?.danger ? "context-menu-item is-danger" : "context-menu-item"}
      aria-label={extra?.ariaLabel}
      tabIndex={-1}
      onClick={action}
    >
      {extra?.glyph ? <QuadrantGlyph quadrant={extra.glyph} /> : null}
      <span>{label}</span>
    </button>
  );

  const hasMoves = moveQuadrantTargets.length > 0 || moveMatrixTargets.length > 0;

  return (
    <div
      ref={menuRef}
      className="context-menu"
      role="menu"
      aria-label={taskTitle ? t("menu.actionsFor", { title: taskTitle }) : t("menu.taskActions")}
      style={{ left: `${position.left}px`, top: `${position.top}px` }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {props.onReopen ? item(t("task.markNotDoneTitle"), props.onReopen) : null}
      {item(t("menu.edit"), props.onEdit)}
      {item(t("field.notes"), props.onNotes)}
      {item(t("menu.dateReminder"), props.onDate)}
      {item(t("tags.title"), props.onTagsPriority)}
      <div className="context-menu-separator" role="separator" />
      {item(t("menu.openFile"), props.onOpenMarkdown)}
      {item(t("menu.showInFolder"), props.onRevealFile)}
      {hasMoves ? (
        <>
          <div className="context-menu-separator" role="separator" />
          <div className="context-menu-heading" aria-hidden="true">
            {t("menu.moveTo")}
          </div>
          {moveQuadrantTargets.map((quadrant) => {
            const action = t(displayOf(quadrant).actionKey);
            return (
              <Fragment key={`q${quadrant}`}>
                {item(t("menu.moveQuadrantItem", { quadrant, action }), () => props.onMoveToQuadrant(quadrant), {
                  ariaLabel: t("menu.moveQuadrantLabel", { quadrant, action }),
                  glyph: quadrant,
                })}
              </Fragment>
            );
          })}
          {moveMatrixTargets.map((target) => (
            <Fragment key={`m${target.id}`}>
              {item(target.label, () => props.onMoveToMatrix(target.id), {
                ariaLabel: t("menu.moveMatrixLabel", { name: target.label }),
              })}
            </Fragment>
          ))}
        </>
      ) : null}
      <div className="context-menu-separator" role="separator" />
      {item(t("common.delete"), props.onDelete, { danger: true })}
    </div>
  );
}
