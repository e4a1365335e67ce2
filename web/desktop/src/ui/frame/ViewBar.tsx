import type { RefObject } from "react";
import { useTranslator } from "../../i18n/useTranslator";
import { MatrixSelector, type MatrixChoice } from "./MatrixSelector";

export type ViewId = "matrix" | "due" | "schedule" | "completed";

export const VIEW_TABS: readonly { id: ViewId; labelKey: string }[] = [
  { id: "matrix", labelKey: "view.matrix" },
  { id: "due", labelKey: "view.due" },
  { id: "schedule", labelKey: "view.recurring" },
  { id: "completed", labelKey: "view.done" },
];

export interface SearchCounts {
  visible: number;
  total: number;
}

export interface ViewBarProps {
  view: ViewId;
  onView: (view: ViewId) => void;
  matrices: readonly MatrixChoice[];
  activeMatrixId: string;
  onMatrix: (id: string) => void;
  onAddMatrix: () => void;
  searchQuery: string;
  searchCounts: SearchCounts | null;
  searchInputRef?: RefObject<HTMLInputElement | null>;
  onSearch: (query: string) => void;
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
  // The Find shortcut as written on this platform.
  searchShortcut?: string;
}

export function ViewBar(props: ViewBarProps) {
  const { view, searchQuery, searchCounts, searchShortcut = "Ctrl+F" } = props;
  const { t } = useTranslator();
  return (
    <nav className="view-bar" aria-label={t("view.tabsLabel")}>
      <div className="navigation-group">
        <MatrixSelector
          matrices={props.matrices}
          activeMatrixId={props.activeMatrixId}
          onMatrix={props.onMatrix}
          onAddMatrix={props.onAddMatrix}
        />
        <div className="view-tabs">
          {VIEW_TABS.map((tab) => (
            <button
              key={tab.id}
              type="button"
              className={tab.id === view ? "view-tab is-active" : "view-tab"}
              aria-pressed={tab.id === view}
              onClick={() => props.onView(tab.id)}
            >
              {t(tab.labelKey)}
            </button>
          ))}
        </div>
      </div>
      <div className="view-search">
        <input
          ref={props.searchInputRef}
          type="search"
          value={searchQuery}
          placeholder={t("search.placeholder", { shortcut: searchShortcut })}
          aria-label={t("search.label")}
          onChange={(event) => props.onSearch(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            // Handled here alone: the window's Escape handling must not see it.
            event.preventDefault();
            event.stopPropagation();
            event.nativeEvent.stopImmediatePropagation();
            props.onSearch("");
            event.currentTarget.blur();
          }}
        />
        {searchCounts ? (
          <span className="search-count" aria-live="polite">
            {t("search.counts", { visible: searchCounts.visible, total: searchCounts.total })}
          </span>
        ) : null}
      </div>
      <div className="history-actions">
        <button
          type="button"
          className="history-btn"
          aria-label={t("history.undoLabel")}
          disabled={!props.canUndo}
          onClick={props.onUndo}
        >
          {t("history.undo")}
        </button>
        <button
          type="button"
          className="history-btn"
          aria-label={t("history.redoLabel")}
          disabled={!props.canRedo}
          onClick={props.onRedo}
        >
          {t("history.redo")}
        </button>
      </div>
    </nav>
  );
}
