import { useEffect, useState } from "react";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { failureText } from "./errorText";

interface NoticesDialogProps {
  loadNotices: () => Promise<string>;
  onClose: () => void;
}

export function NoticesDialog({ loadNotices, onClose }: NoticesDialogProps) {
  const { t } = useTranslator();
  const [text, setText] = useState<string | null>(null);
  const [problem, setProblem] = useState("");

  useEffect(() => {
    let alive = true;
    loadNotices().then(
      (value) => {
        if (alive) setText(value);
      },
      (failure: unknown) => {
        if (alive) setProblem(failureText(failure, t("notices.loadFailed")));
      },
    );
    return () => {
      alive = false;
    };
    // Loaded once per opening; an answer after closing is dropped.
  }, []);

  return (
    <Modal title={t("notices.title")} size="wide" onClose={onClose}>
      <p className="modal-subtitle">{t("notices.intro")}</p>
      {problem ? (
        <p className="problem-line" role="alert">
          {problem}
        </p>
      ) : null}
      {text === null && !problem ? <p className="status-line">{t("common.loading")}</p> : null}
      {text !== null ? (
        <pre className="notices-text" tabIndex={0} aria-label={t("notices.textsLabel")}>
          {text}
        </pre>
      ) : null}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Modal>
  );
}
