import { useEffect, useId, useRef, type ReactNode } from "react";
import { X } from "lucide-react";
import { useTranslator } from "../../i18n/useTranslator";
import { firstFocusTarget, makeBackgroundInert, nextTrapTarget } from "./focus";

export interface ModalProps {
  title: string;
  children?: ReactNode;
  onClose: () => void;
  size?: "wide" | "";
  closeDisabled?: boolean;
}

// The frame of every dialog: dims the window below the title bar, traps focus, and closes on
// Escape, the close button or a click on the backdrop unless the dialog is busy.
export function Modal({ title, children, onClose, size = "", closeDisabled = false }: ModalProps) {
  const { t } = useTranslator();
  const cardRef = useRef<HTMLElement>(null);
  const pressedOnBackdrop = useRef(false);
  const latest = useRef({ onClose, closeDisabled });
  latest.current = { onClose, closeDisabled };
  const headingId = useId();

  // Re-run when busy changes: the close button appears or goes, so focus goes back to the
  // first-focus element as the dialog is set up again.
  useEffect(() => {
    const card = cardRef.current;
    if (!card) return undefined;
    const previous = document.activeElement as HTMLElement | null;
    const release = makeBackgroundInert(document);
    const timer = window.setTimeout(() => {
      firstFocusTarget(card).focus();
    }, 0);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (event.defaultPrevented) return;
        event.preventDefault();
        if (!latest.current.closeDisabled) latest.current.onClose();
        return;
      }
      if (event.key === "Tab") {
        event.preventDefault();
        nextTrapTarget(card, document.activeElement, event.shiftKey).focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener("keydown", onKeyDown);
      release();
      if (previous && previous.isConnected && typeof previous.focus === "function") previous.focus();
    };
  }, [closeDisabled]);

  return (
    <div
      className="modal-layer"
      role="presentation"
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        // A selection dragged out of the card releases over the backdrop; that click's
        // press was inside the card, so it does not close the dialog.
        const both = pressedOnBackdrop.current && event.target === event.currentTarget;
        pressedOnBackdrop.current = false;
        if (both && !latest.current.closeDisabled) latest.current.onClose();
      }}
    >
      <section
        ref={cardRef}
        className={size === "wide" ? "modal-card modal-card-wide" : "modal-card"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        tabIndex={-1}
      >
        <header className="modal-header">
          <h2 id={headingId}>{title}</h2>
          {closeDisabled ? null : (
            <button
              type="button"
              className="icon-btn hit-target"
              aria-label={t("common.closeTitle", { title })}
              onClick={() => latest.current.onClose()}
            >
              <X size={14} aria-hidden="true" />
            </button>
          )}
        </header>
        <div className="modal-body">{children}</div>
      </section>
    </div>
  );
}
