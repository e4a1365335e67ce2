// The welcome tour: the matrix, a task folder, the example tasks and an AI setup choice.
import { useRef, useState, type CSSProperties } from "react";
import type { VaultRoot } from "../controller/types";
import { useTranslator } from "../i18n/useTranslator";
import { QUADRANT_DISPLAY, QuadrantGlyph } from "../ui/board/quadrants";
import { Modal } from "../ui/controls/Modal";
import { moveRadioFocus, WelcomeChoiceCard } from "./blocks";
import { AI_CHOICES, aiChoiceFor, EXAMPLE_TASKS, providerForChoice, WELCOME_STEPS, type AiChoice } from "./examples";

export interface WelcomeDialogProps {
  vault: VaultRoot | null;
  vaultDescription: string;
  defaultVaultPath: string;
  firstRun: boolean;
  aiProvider: string;
  /** Whether this build has the hosted service; without it the Pro card only says so. */
  proConfigured?: boolean;
  onClose: () => void;
  onUseDefaultVault: () => Promise<boolean> | boolean;
  onConnectVault: () => Promise<boolean> | boolean;
  onAddExampleTasks: () => Promise<number> | number;
  onChooseProvider: (provider: string) => void;
  onUseApp: () => void;
  onOpenSettings: () => void;
  onOpenPro: () => void;
}

type ExamplePhase = "idle" | "saving" | "added" | "failed";

const WELCOME_AXES = [
  { rowKey: "welcome.important", quadrants: [1, 2] },
  { rowKey: "welcome.notImportant", quadrants: [3, 4] },
] as const;

const CHOICE_TEXT: Record<AiChoice, { title: string; body: string; hint?: string; button: string }> = {
  pro: { title: "welcome.proTitle", body: "welcome.proBody", button: "billing.setUpPro" },
  cloud: { title: "welcome.cloudTitle", body: "welcome.cloudBody", hint: "welcome.cloudHint", button: "welcome.addKey" },
  local: { title: "welcome.localAiTitle", body: "welcome.localAiBody", hint: "welcome.localAiHint", button: "welcome.setUpLocal" },
  none: { title: "update.notNow", body: "welcome.noneBody", hint: "welcome.noneHint", button: "welcome.start" },
};

function exampleOf(quadrant: number) {
  return EXAMPLE_TASKS.find((example) => example.quadrant === quadrant)!;
}

function WelcomeMatrix() {
  const { t } = useTranslator();
  return (
    <div className="welcome-matrix" data-testid="welcome-matrix">
      <div className="welcome-matrix-header">
        <span />
        <span>{t("welcome.urgent")}</span>
        <span>{t("welcome.notUrgent")}</span>
      </div>
      {WELCOME_AXES.map((row) => (
        <div key={row.rowKey} className="welcome-matrix-row">
          <span className="welcome-matrix-axis">{t(row.rowKey)}</span>
          {row.quadrants.map((quadrant) => {
            const display = QUADRANT_DISPLAY[quadrant];
            const action = t(display.actionKey);
            const task = t(exampleOf(quadrant).titleKey);
            return (
              <div
                key={quadrant}
                className="welcome-matrix-cell"
                style={{ "--q": display.color } as CSSProperties}
                aria-label={t("welcome.cellLabel", { action, label: t(display.labelKey), task })}
                role="group"
              >
                <QuadrantGlyph quadrant={quadrant} />
                <strong>{action}</strong>
                <span>{task}</span>
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}

function WelcomeExample() {
  const { t } = useTranslator();
  return (
    <div className="welcome-example">
      <div className="welcome-example-card">
        <header>
          <strong>{t("welcome.brainDump")}</strong>
          <span className="welcome-badge">{t("welcome.exampleBadge")}</span>
        </header>
        <p>{t("welcome.exampleParagraph")}</p>
      </div>
      <span className="welcome-example-arrow" aria-hidden="true">
        →
      </span>
      <div className="welcome-example-card">
        <header>
          <strong>{t("welcome.sorted")}</strong>
        </header>
        <ul>
          {EXAMPLE_TASKS.map((example) => {
            const display = QUADRANT_DISPLAY[example.quadrant];
            const title = t(example.titleKey);
            const action = t(display.actionKey);
            return (
              <li key={example.quadrant} style={{ "--q": display.color } as CSSProperties} aria-label={t("welcome.sortedRowLabel", { title, action })}>
                <QuadrantGlyph quadrant={example.quadrant} />
                <span>{title}</span>
                <small>{action}</small>
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}

export function WelcomeDialog(props: WelcomeDialogProps) {
  const { t } = useTranslator();
  const [stepIndex, setStepIndex] = useState(0);
  const [folderBusy, setFolderBusy] = useState(false);
  const [folderMessage, setFolderMessage] = useState("");
  const proConfigured = props.proConfigured !== false;
  const [chosen, setChoice] = useState<AiChoice>(() => aiChoiceFor(props.aiProvider));
  // Without the hosted service, a Pro choice stands for none, so the tour never ends in Pro.
  const choice: AiChoice = chosen === "pro" && !proConfigured ? "none" : chosen;
  const [example, setExample] = useState<{ phase: ExamplePhase; addedCount: number }>({ phase: "idle", addedCount: 0 });
  const adding = useRef(false);
  const step = WELCOME_STEPS[stepIndex];
  const saving = example.phase === "saving";
  const added = example.phase === "added";

  const runFolder = async (action: () => Promise<boolean> | boolean) => {
    const hadVault = props.vault !== null;
    setFolderBusy(true);
    setFolderMessage("");
    try {
      let opened = false;
      try {
        opened = (await action()) !== false;
      } catch {
        opened = false;
      }
      if (!opened && !hadVault) setFolderMessage(t("welcome.folderFailed"));
    } finally {
      setFolderBusy(false);
    }
  };

  const addExamples = async () => {
    if (adding.current || added) return;
    adding.current = true;
    setExample({ phase: "saving", addedCount: 0 });
    let count = 0;
    try {
      count = Number(await props.onAddExampleTasks()) || 0;
    } catch {
      count = 0;
    }
    if (count > 0) {
      setExample({ phase: "added", addedCount: count });
      setStepIndex(2);
    } else {
      adding.current = false;
      setExample({ phase: "failed", addedCount: 0 });
    }
  };

  const finish = () => {
    const provider = providerForChoice(choice, props.aiProvider);
    if (provider !== props.aiProvider) props.onChooseProvider(provider);
    if (choice === "pro") props.onOpenPro();
    else if (choice === "none") props.onUseApp();
    else props.onOpenSettings();
  };

  const addedNote = added ? <p className="welcome-note">{t("welcome.exampleAdded", { count: example.addedCount })}</p> : null;

  return (
    <Modal title={t("welcome.title")} size="wide" onClose={props.onClose} closeDisabled={props.firstRun || saving}>
      <div
        className="welcome-progress"
        role="progressbar"
        aria-label={t("welcome.progress", { step: stepIndex + 1, count: WELCOME_STEPS.length })}
        aria-valuemin={1}
        aria-valuemax={WELCOME_STEPS.length}
        aria-valuenow={stepIndex + 1}
      >
        {WELCOME_STEPS.map((name, index) => (
          <span key={name} className={index <= stepIndex ? "welcome-progress-segment is-done" : "welcome-progress-segment"} />
        ))}
      </div>
      {step === "matrix" ? (
        <section className="welcome-step">
          <h3>{t("welcome.matrixTitle")}</h3>
          <p>{t("welcome.matrixBody")}</p>
          <WelcomeMatrix />
          <div className="welcome-folder">
            {props.vault ? (
              <>
                <strong>{t("welcome.localTitle")}</strong>
                <p className="welcome-folder-path">{props.vault.kind === "desktop" ? props.vault.path : props.vaultDescription}</p>
                <button type="button" disabled={folderBusy} onClick={() => void runFolder(props.onConnectVault)}>
                  {t("settings.changeFolder")}
                </button>
              </>
            ) : (
              <>
                <strong>{t("welcome.folderNeeded")}</strong>
                {folderMessage ? (
                  <p className="welcome-warning" role="alert">
                    {folderMessage}
                  </p>
                ) : null}
                <button
                  type="button"
                  className="primary"
                  disabled={folderBusy || !props.defaultVaultPath}
                  onClick={() => void runFolder(props.onUseDefaultVault)}
                >
                  {folderBusy ? t("welcome.settingUp") : t("settings.useDefaultFolder")}
                </button>
                <button type="button" disabled={folderBusy} onClick={() => void runFolder(props.onConnectVault)}>
                  {t("settings.chooseFolder")}
                </button>
              </>
            )}
          </div>
        </section>
      ) : null}
      {step === "example" ? (
        <section className="welcome-step">
          <h3>{t("welcome.exampleStepTitle")}</h3>
          <WelcomeExample />
          {example.phase === "failed" ? <p role="alert">{t("welcome.exampleFailed")}</p> : null}
          {added ? addedNote : <p className="welcome-note">{t("welcome.exampleNotice")}</p>}
          <p role="status" aria-live="polite">
            {saving ? t("welcome.addingExample") : ""}
          </p>
        </section>
      ) : null}
      {step === "ai" ? (
        <section className="welcome-step">
          <h3>{t("welcome.aiStepTitle")}</h3>
          <p>{t("welcome.aiStepBody")}</p>
          {addedNote}
          <div role="radiogroup" aria-label={t("welcome.aiChoiceLabel")} className="welcome-choices" onKeyDown={moveRadioFocus}>
            {AI_CHOICES.map((id) => {
              const text = CHOICE_TEXT[id];
              const missing = id === "pro" && !proConfigured;
              const hint = missing ? "welcome.proMissing" : text.hint;
              return (
                <WelcomeChoiceCard
                  key={id}
                  title={t(text.title)}
                  body={t(text.body)}
                  hint={hint ? t(hint) : undefined}
                  disabled={missing}
                  selected={choice === id}
                  onSelect={() => setChoice(id)}
                />
              );
            })}
          </div>
        </section>
      ) : null}
      <footer className="modal-actions welcome-footer">
        <div>
          {stepIndex > 0 ? (
            <button type="button" disabled={saving} onClick={() => setStepIndex(stepIndex - 1)}>
              {t("welcome.back")}
            </button>
          ) : props.firstRun ? (
            <button type="button" disabled={folderBusy} onClick={props.onUseApp}>
              {t("welcome.skip")}
            </button>
          ) : null}
        </div>
        <div>
          {step === "matrix" ? (
            <button type="button" className="primary" disabled={folderBusy || !props.vault} onClick={() => setStepIndex(1)}>
              {t("welcome.next")}
            </button>
          ) : null}
          {step === "example" && !added ? (
            <>
              <button type="button" disabled={saving} onClick={() => setStepIndex(2)}>
                {t("welcome.skipExample")}
              </button>
              <button type="button" className="primary" disabled={saving} onClick={() => void addExamples()}>
                {t("welcome.addExample", { count: EXAMPLE_TASKS.length })}
              </button>
            </>
          ) : null}
          {step === "example" && added ? (
            <button type="button" className="primary" onClick={() => setStepIndex(2)}>
              {t("welcome.next")}
            </button>
          ) : null}
          {step === "ai" ? (
            <button type="button" className="primary" onClick={finish}>
              {t(CHOICE_TEXT[choice].button)}
            </button>
          ) : null}
        </div>
      </footer>
    </Modal>
  );
}
