import { useEffect, useState, type MouseEvent, type PointerEvent } from "react";
import { Copy, Minus, Settings, Square, X } from "lucide-react";
import { useTranslator } from "../../i18n/useTranslator";
import { QuadrantGlyph } from "../board/quadrants";

export interface TitleBarProps {
  // True where the system draws the window buttons itself; this window draws its own.
  systemControls: boolean;
  aiOpen: boolean;
  onToggleAi: () => void;
  onOpenSettings: () => void;
  onMinimize: () => void;
  onClose: () => void;
  onToggleMaximize: () => Promise<boolean> | boolean;
  readMaximized: () => Promise<boolean> | boolean;
  onStartDrag: () => void;
  update: { version: string } | null;
  updateInstalling: boolean;
  updateProblem: string;
  onInstallUpdate: () => void;
  // The settings shortcut as written on this platform.
  settingsShortcut?: string;
}

export const MAXIMIZED_READ_DELAY_MS = 120;

function onButton(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("button") !== null;
}

export function TitleBar(props: TitleBarProps) {
  const { systemControls, aiOpen, update, updateInstalling, updateProblem, settingsShortcut = "Ctrl+," } = props;
  const { t } = useTranslator();
  const [maximized, setMaximized] = useState(false);

  // The maximized state is read after start and 120 ms after the last resize, so a resize
  // costs one call.
  useEffect(() => {
    if (systemControls) return undefined;
    let alive = true;
    let timer: number | null = null;
    const read = () => {
      Promise.resolve()
        .then(() => props.readMaximized())
        .then((value) => {
          if (alive) setMaximized(value === true);
        })
        .catch(() => undefined);
    };
    const onResize = () => {
      if (timer !== null) window.clearTimeout(timer);
      timer = window.setTimeout(() => {
        timer = null;
        read();
      }, MAXIMIZED_READ_DELAY_MS);
    };
    read();
    window.addEventListener("resize", onResize);
    return () => {
      alive = false;
      if (timer !== null) window.clearTimeout(timer);
      window.removeEventListener("resize", onResize);
    };
    // The reader is the controller's fixed wrapper; reading again only on resize is the point.
  }, [systemControls]);

  const toggleMaximize = () => {
    Promise.resolve()
      .then(() => props.onToggleMaximize())
      .then((value) => setMaximized(value === true))
      .catch(() => undefined);
  };

  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    // The second press of a double-click belongs to the maximize toggle, not to a drag.
    if (event.button !== 0 || event.detail > 1 || onButton(event.target)) return;
    props.onStartDrag();
  };
  const onDoubleClick = (event: MouseEvent<HTMLElement>) => {
    if (onButton(event.target)) return;
    toggleMaximize();
  };

  return (
    <header className="title-bar" onPointerDown={onPointerDown} onDoubleClick={onDoubleClick}>
      <div className="title-lockup">
        <QuadrantGlyph />
        <h1>Priomark AI</h1>
      </div>
      <div className="title-actions">
        {update ? (
          <button
            type="button"
            className={updateProblem ? "title-btn updateBtn has-problem" : "title-btn updateBtn"}
            title={updateProblem || t("update.readyTitle", { version: update.version })}
            disabled={updateInstalling}
            onClick={props.onInstallUpdate}
          >
            <span className="update-dot" aria-hidden="true" />
            {updateInstalling ? t("update.installing") : updateProblem ? t("update.retry") : t("update.restart")}
          </button>
        ) : null}
        <button
          type="button"
          className={aiOpen ? "title-btn aiToggleBtn is-active" : "title-btn aiToggleBtn"}
          title={t("ai.toggleTitle")}
          aria-label={t("ai.toggleLabel")}
          aria-pressed={aiOpen}
          onClick={props.onToggleAi}
        >
          {t("ai.button")}
        </button>
        <button
          type="button"
          className="title-btn settingsBtn"
          title={t("settings.openTitle", { shortcut: settingsShortcut })}
          aria-label={t("settings.open")}
          onClick={props.onOpenSettings}
        >
          <Settings size={14} aria-hidden="true" />
        </button>
        {systemControls ? null : (
          <>
            <button
              type="button"
              className="title-btn minimizeBtn"
              data-window-control="true"
              title={t("window.minimizeTitle")}
              aria-label={t("window.minimize")}
              onClick={props.onMinimize}
            >
              <Minus size={14} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="title-btn maximizeBtn"
              data-window-control="true"
              title={t(maximized ? "window.restoreTitle" : "window.maximizeTitle")}
              aria-label={t(maximized ? "window.restore" : "window.maximize")}
              onClick={toggleMaximize}
            >
              {maximized ? <Copy size={12} aria-hidden="true" /> : <Square size={12} aria-hidden="true" />}
            </button>
            <button
              type="button"
              className="title-btn closeBtn"
              data-window-control="true"
              title={t("window.hideToTrayTitle")}
              aria-label={t("window.hideToTray")}
              onClick={props.onClose}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </>
        )}
      </div>
    </header>
  );
}
