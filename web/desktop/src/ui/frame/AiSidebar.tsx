import type { ReactNode } from "react";
import { X } from "lucide-react";
import { useTranslator } from "../../i18n/useTranslator";

interface AiSidebarProps {
  open: boolean;
  onClose: () => void;
  // The capture panel's contents.
  children?: ReactNode;
}

// The workspace's second column. Closed, it stays as an empty, unspoken element in a 0 px
// column so opening it only widens the column.
export function AiSidebar({ open, onClose, children }: AiSidebarProps) {
  const { t } = useTranslator();
  if (!open) return <aside className="ai-sidebar" aria-hidden="true" />;
  return (
    <aside className="ai-sidebar open" aria-label={t("ai.sidebarLabel")}>
      <div className="ai-header">
        <h2>{t("ai.classifier")}</h2>
        <button type="button" className="icon-btn hit-target" aria-label={t("ai.closeSidebar")} onClick={onClose}>
          <X size={13} aria-hidden="true" />
        </button>
      </div>
      {children}
    </aside>
  );
}
