// Error boundaries: a failure while drawing the window shows the recovery screen; one
// inside a dialog replaces only that dialog. Each failure is recorded once.
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { useTranslator } from "../i18n/useTranslator";
import { closeWindow, minimizeWindow, startWindowDrag } from "../shell/window";
import { Modal } from "../ui/controls/Modal";
import { copyText } from "./clipboard";
import { APP_VERSION, crashRecordFromError, errorMessageOf, formatErrorReport, logRendererError, saveLastCrash, type CrashSource } from "./report";

function record(error: unknown, source: CrashSource): void {
  const crash = crashRecordFromError(error, APP_VERSION, new Date(), source);
  saveLastCrash(crash);
  logRendererError(crash);
}

interface BoundaryState {
  error: { value: unknown } | null;
}

export class RootErrorBoundary extends Component<{ children?: ReactNode }, BoundaryState> {
  override state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: { value: error } };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    record(error, "interface");
  }

  override render(): ReactNode {
    return this.state.error ? <CrashScreen error={this.state.error.value} /> : this.props.children;
  }
}

export class DialogErrorBoundary extends Component<{ onClose: () => void; children?: ReactNode }, BoundaryState> {
  override state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: { value: error } };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    record(error, "dialog");
  }

  override render(): ReactNode {
    return this.state.error ? <DialogCrash error={this.state.error.value} onClose={this.props.onClose} /> : this.props.children;
  }
}

function DialogCrash({ error, onClose }: { error: unknown; onClose: () => void }) {
  const { t } = useTranslator();
  return (
    <Modal title={t("crash.dialogTitle")} onClose={onClose}>
      <div role="alert">
        <p>{t("crash.dialogBody")}</p>
        <p className="crash-message">{errorMessageOf(error) || t("crash.unknownError")}</p>
        <p>{t("crash.detailsKept")}</p>
      </div>
      <footer className="modal-actions">
        <button type="button" className="primary" data-autofocus="true" onClick={onClose}>
          {t("common.close")}
        </button>
      </footer>
    </Modal>
  );
}

export function CrashScreen({ error }: { error: unknown }) {
  const { t } = useTranslator();
  // Made from the caught error as the screen is drawn, not read back from storage.
  const [report] = useState(() => formatErrorReport(crashRecordFromError(error, APP_VERSION, new Date(), "interface")));
  const [note, setNote] = useState("");
  const message = errorMessageOf(error) || t("crash.unknownError");
  return (
    <main className="crash-surface" role="alert">
      <header
        className="crash-title-bar"
        onMouseDown={(event) => {
          if (event.button === 0 && !(event.target as HTMLElement).closest("button")) void startWindowDrag().catch(() => undefined);
        }}
      >
        <span>Priomark AI</span>
        <button type="button" aria-label={t("window.minimize")} onClick={() => void minimizeWindow().catch(() => undefined)}>
          ─
        </button>
        <button type="button" aria-label={t("window.hideToTray")} onClick={() => void closeWindow().catch(() => undefined)}>
          ×
        </button>
      </header>
      <section className="crash-body">
        <h1>{t("crash.title")}</h1>
        <p>{t("crash.body")}</p>
        <dl className="crash-facts">
          <dt>{t("crash.version")}</dt>
          <dd>{APP_VERSION}</dd>
          <dt>{t("crash.error")}</dt>
          <dd>{message}</dd>
        </dl>
        <div className="crash-actions">
          <button type="button" className="primary" onClick={() => window.location.reload()}>
            {t("crash.reload")}
          </button>
          <button type="button" onClick={() => void copyText(report).then((copied) => setNote(t(copied ? "crash.copied" : "crash.copyFailed")))}>
            {t("crash.copyDetails")}
          </button>
        </div>
        {note ? (
          <p role="status" aria-live="polite">
            {note}
          </p>
        ) : null}
        <details>
          <summary>{t("crash.details")}</summary>
          <pre className="crash-report">{report}</pre>
        </details>
      </section>
    </main>
  );
}
