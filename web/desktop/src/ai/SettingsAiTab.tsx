import { useRef, useState } from "react";
import { useTranslator } from "../i18n/useTranslator";
import { DEFAULT_LOCAL_MODEL, type AppSettings } from "../settings/settings";
import { VOICE_LANGUAGES } from "../settings/voice-languages";
import { SettingsBlock, SettingsGroup, SettingsNote, SettingsRow, SettingsSwitch, type Tone } from "../settings-screens/layout";
import { DropdownSelect } from "../ui/controls/DropdownSelect";
import { failureText } from "../bridge/bridge";
import { accountFacts } from "../settings-screens/pro";
import {
  AI_PROVIDERS,
  KEY_PROVIDERS,
  cloudProviderChoice,
  providerKind,
  validateProviderKey,
  type ProviderKeyState,
} from "./providers";
import { localModelSizeNote, localSetupChecklist, providerTestingText, type AiTestResult } from "./setup";

export interface ProSummary {
  signedIn?: boolean;
  error?: string | null;
  configured?: boolean;
  statusUnknown?: boolean;
}

/** What the tab keeps while the settings dialog stays open, even across tab switches. */
export interface AiTabMemory {
  keyDraft: string;
  keysNote: string;
  test: { running: boolean; passed: boolean; message: string; localResult: AiTestResult | null };
  copyNote: string;
}

export const EMPTY_AI_TAB_MEMORY: AiTabMemory = {
  keyDraft: "",
  keysNote: "",
  test: { running: false, passed: false, message: "", localResult: null },
  copyNote: "",
};

export interface SettingsAiTabProps {
  appSettings: AppSettings;
  aiKeyState: ProviderKeyState;
  aiKeyBusy: boolean;
  aiKeyStatus: string;
  proSummary: ProSummary;
  voiceSupported: boolean;
  voiceStatus: string;
  memory: AiTabMemory;
  onMemory: (update: (memory: AiTabMemory) => AiTabMemory) => void;
  onUpdateAppSettings: (change: Partial<AppSettings>) => void;
  onTestAiSetup: () => Promise<AiTestResult>;
  onRefreshAiProviderKeys: () => void;
  onSaveProviderKey: (id: string, key: string) => Promise<boolean>;
  onDeleteProviderKey: (id: string) => void;
  onDeleteAllProviderKeys: () => Promise<boolean>;
  onOpenPro: () => void;
}

const SUGGESTED_MODELS = [
  { value: DEFAULT_LOCAL_MODEL, hint: "aiSettings.modelHintLarge" },
  { value: "qwen/qwen3.5-9b", hint: "aiSettings.modelHintSmall" },
];

const STATUS_LABELS = { ok: "aiSettings.statusReady", failed: "aiSettings.statusFailed", unknown: "aiSettings.statusUnknown" } as const;

export function SettingsAiTab(props: SettingsAiTabProps) {
  const { appSettings, aiKeyState, aiKeyBusy, aiKeyStatus, proSummary, memory, onMemory } = props;
  const { t } = useTranslator();
  const running = useRef(false);
  const [, redraw] = useState(0);
  const provider = AI_PROVIDERS.find((p) => p.id === appSettings.aiProvider) ?? AI_PROVIDERS[0];
  const keyEntry = aiKeyState.providers.find((p) => p.id === provider.id);
  const { signedIn, expired, configured, unknown } = accountFacts(proSummary);
  const ready = provider.id === "pro" ? signedIn && !expired && !unknown : Boolean(keyEntry?.hasKey);
  const savedKeys = aiKeyState.providers.filter((p) => p.hasKey);
  const storageOff = !aiKeyState.supported;

  const pick = (id: string) => {
    onMemory((m) => ({ ...m, keyDraft: "", test: { ...m.test, localResult: null } }));
    props.onUpdateAppSettings({ aiProvider: id as AppSettings["aiProvider"] });
  };

  let description = "";
  if (provider.id === "none") description = t("aiSettings.noneHint");
  else if (provider.id === "pro") {
    description = !configured
      ? t("aiSettings.proMissing")
      : expired
        ? t("aiSettings.proExpired")
        : unknown
          ? t("aiSettings.proUnknown")
          : signedIn
            ? t("aiSettings.proReady")
            : t("aiSettings.proNeedsAccount");
  } else if (provider.requiresKey) {
    description = keyEntry?.hasKey ? t("aiSettings.cloudReady", { provider: provider.label }) : t("aiSettings.cloudNeedsKey", { provider: provider.label });
  }

  const runTest = async () => {
    if (running.current) return;
    running.current = true;
    onMemory((m) => ({ ...m, copyNote: "", test: { ...m.test, running: true, message: "" } }));
    redraw((n) => n + 1);
    let result: AiTestResult;
    try {
      result = await props.onTestAiSetup();
    } catch (failure) {
      result = { ok: false, message: failureText(failure) || t("aiSettings.testFailed") };
    }
    running.current = false;
    onMemory((m) => ({
      ...m,
      test: { running: false, passed: result.ok, message: result.message || "", localResult: !result.ok && provider.id === "local" ? result : null },
    }));
  };

  const copy = async (value: string) => {
    let copied = false;
    try {
      if (navigator.clipboard?.writeText) {
        await navigator.clipboard.writeText(value);
        copied = true;
      }
    } catch {
      copied = false;
    }
    onMemory((m) => ({ ...m, copyNote: copied ? t("settings.copied", { value }) : t("settings.copyFailedSelect") }));
  };

  const test = memory.test;
  const testTone: Tone = test.running || !test.message ? "" : test.passed ? "success" : "warning";
  const draft = memory.keyDraft;
  const draftCheck = draft ? validateProviderKey(provider.id, draft) : null;

  return (
    <>
      <SettingsGroup>
        <SettingsRow label={t("aiSettings.aiType")} descriptions={[{ text: description, tone: ready ? "success" : "" }]}>
          <DropdownSelect
            ariaLabel={t("aiSettings.aiType")}
            value={providerKind(provider.id)}
            options={[
              { value: "none", label: t("ai.badgeNone") },
              { value: "cloud", label: t("aiSettings.cloudKind") },
              { value: "local", label: t("ai.providerLocal") },
              { value: "pro", label: "Priomark Pro" },
            ]}
            onChange={(kind) => pick(kind === "cloud" ? cloudProviderChoice(provider.id, aiKeyState.providers) : kind)}
          />
        </SettingsRow>
        {provider.id === "pro" && configured && (!signedIn || expired) ? (
          <SettingsBlock className="settings-block-actions">
            <button type="button" className="btn primary" onClick={props.onOpenPro}>
              {expired ? t("billing.signInAgain") : t("billing.setUpPro")}
            </button>
          </SettingsBlock>
        ) : null}
        {provider.id === "local" ? (
          <>
            <SettingsRow label={t("aiSettings.localModel")}>
              <input
                type="text"
                spellCheck={false}
                aria-label={t("aiSettings.localModel")}
                placeholder={DEFAULT_LOCAL_MODEL}
                list="local-model-suggestions"
                value={appSettings.localModel}
                onChange={(event) => props.onUpdateAppSettings({ localModel: event.target.value })}
              />
              <datalist id="local-model-suggestions">
                {SUGGESTED_MODELS.map((m) => (
                  <option key={m.value} value={m.value}>
                    {t(m.hint)}
                  </option>
                ))}
              </datalist>
            </SettingsRow>
            <SettingsRow label={t("aiSettings.lmStudioUrl")}>
              <input
                type="url"
                spellCheck={false}
                aria-label={t("aiSettings.lmStudioUrl")}
                placeholder="http://localhost:1234/v1"
                value={appSettings.localBaseUrl}
                onChange={(event) => props.onUpdateAppSettings({ localBaseUrl: event.target.value })}
              />
            </SettingsRow>
            <SettingsSwitch
              label={t("aiSettings.manageLmStudio")}
              checked={appSettings.localRuntimeMode === "lmstudio"}
              onChange={(on) => props.onUpdateAppSettings({ localRuntimeMode: on ? "lmstudio" : "manual" })}
            />
            <details className="settings-help-panel settings-disclosure">
              <summary>
                <h4>{t("aiSettings.lmStudioSetup")}</h4>
              </summary>
              <ol>
                <li>{t("aiSettings.stepInstall")}</li>
                <li>{t("aiSettings.stepDownload", { note: localModelSizeNote() })}</li>
                <li>{t("aiSettings.stepServer")}</li>
                <li>{t("aiSettings.stepUrl")}</li>
              </ol>
              <p>{t("aiSettings.stepModel")}</p>
              <p>{t("aiSettings.noProxy")}</p>
            </details>
          </>
        ) : null}
        {provider.requiresKey ? (
          <>
            <SettingsRow label={t("aiSettings.cloudProvider")}>
              <DropdownSelect
                ariaLabel={t("aiSettings.cloudProvider")}
                value={provider.id}
                disabled={aiKeyBusy}
                options={KEY_PROVIDERS.map((p) => ({ value: p.id, label: p.label }))}
                onChange={pick}
              />
            </SettingsRow>
            <form
              className="provider-key-form"
              onSubmit={(event) => {
                event.preventDefault();
                if (storageOff || aiKeyBusy || !draft.trim()) return;
                void props.onSaveProviderKey(provider.id, draft).then((saved) => {
                  if (saved) onMemory((m) => ({ ...m, keyDraft: "" }));
                });
              }}
            >
              <label>
                <span>{t("aiSettings.apiKey")}</span>
                <input
                  type="password"
                  autoComplete="off"
                  spellCheck={false}
                  placeholder={t("aiSettings.pasteKey", { provider: provider.label })}
                  disabled={storageOff || aiKeyBusy}
                  value={draft}
                  onChange={(event) => {
                    const value = event.target.value;
                    onMemory((m) => ({ ...m, keyDraft: value }));
                  }}
                />
              </label>
              {draftCheck ? <p className={draftCheck.valid ? "settings-note is-success" : "settings-note is-warning"}>{draftCheck.message}</p> : null}
              <div className="settings-block-actions">
                <button type="submit" className="btn primary" disabled={storageOff || aiKeyBusy || !draft.trim()}>
                  {t("aiSettings.saveKey")}
                </button>
                <button
                  type="button"
                  className="btn"
                  disabled={storageOff || aiKeyBusy || !keyEntry?.hasKey}
                  onClick={() => props.onDeleteProviderKey(provider.id)}
                >
                  {t("aiSettings.deleteKey")}
                </button>
              </div>
            </form>
            {aiKeyBusy || aiKeyStatus || aiKeyState.message ? (
              <SettingsNote text={aiKeyBusy ? t("aiSettings.updatingKeys") : aiKeyStatus || aiKeyState.message} />
            ) : null}
          </>
        ) : null}
        {provider.id !== "none" ? (
          <SettingsRow
            label={t("aiSettings.connection")}
            live
            descriptions={[{ text: test.running ? providerTestingText(provider) : test.message, tone: testTone }]}
          >
            <button type="button" className="btn" disabled={test.running} onClick={() => void runTest()}>
              {t("aiSettings.test")}
            </button>
          </SettingsRow>
        ) : null}
        {provider.id === "local" && test.localResult ? (
          <SettingsBlock>
            <section className="settings-help-panel local-ai-setup" aria-label={t("aiSettings.localCheck")}>
              <h4>{t("aiSettings.localNeeds")}</h4>
              <ol className="local-ai-setup-steps">
                {localSetupChecklist(appSettings, test.localResult).map((step) => (
                  <li key={step.id} className={`local-ai-setup-step is-${step.status}`}>
                    <strong>{step.title}</strong> <span className="local-ai-setup-status">{t(STATUS_LABELS[step.status])}</span>
                    <p>{step.detail}</p>
                    {step.copy ? (
                      <p className="local-ai-setup-copy">
                        <code>{step.copy.value}</code>
                        <button type="button" className="btn" onClick={() => void copy(step.copy!.value)}>
                          {step.copy.label}
                        </button>
                      </p>
                    ) : null}
                    {step.note ? <p>{step.note}</p> : null}
                  </li>
                ))}
              </ol>
              <button type="button" className="btn" disabled={test.running} onClick={() => void runTest()}>
                {t("aiSettings.checkAgain")}
              </button>
              {memory.copyNote ? <SettingsNote text={memory.copyNote} /> : null}
            </section>
          </SettingsBlock>
        ) : null}
      </SettingsGroup>
      {provider.id !== "none" ? (
        <SettingsGroup title={t("aiSettings.whenSorting")}>
          <SettingsSwitch
            label={t("aiSettings.reviewFirst")}
            checked={appSettings.reviewAiBeforeAdd}
            onChange={(on) => props.onUpdateAppSettings({ reviewAiBeforeAdd: on })}
          />
          <SettingsSwitch
            label={t("settings.showCoaching")}
            checked={appSettings.showAiFeedback}
            onChange={(on) => props.onUpdateAppSettings({ showAiFeedback: on })}
          />
        </SettingsGroup>
      ) : null}
      {provider.requiresKey ? (
        <SettingsGroup title={t("aiSettings.savedKeys")}>
          {savedKeys.length > 0 ? (
            <ul className="provider-status-list" aria-label={t("aiSettings.savedKeysLabel")}>
              {savedKeys.map((entry) => (
                <li key={entry.id}>
                  <span>{entry.label}</span> <span>{t("aiSettings.savedMasked", { masked: entry.masked || "masked" })}</span>
                </li>
              ))}
            </ul>
          ) : (
            <SettingsRow label={t("aiSettings.noKeys")} />
          )}
          <SettingsBlock className="settings-block-actions">
            <button type="button" className="btn" disabled={aiKeyBusy} onClick={props.onRefreshAiProviderKeys}>
              {t("common.refresh")}
            </button>
            {savedKeys.length > 0 ? (
              <button
                type="button"
                className="btn"
                disabled={storageOff || aiKeyBusy}
                onClick={() =>
                  void props.onDeleteAllProviderKeys().then((removed) =>
                    onMemory((m) => ({ ...m, keysNote: removed ? t("aiSettings.keysRemoved") : t("aiSettings.noKeysRemoved") })),
                  )
                }
              >
                {t("aiSettings.removeAllKeys")}
              </button>
            ) : null}
          </SettingsBlock>
          {memory.keysNote ? <SettingsNote text={memory.keysNote} /> : null}
        </SettingsGroup>
      ) : null}
      <SettingsGroup title={t("voice.title")}>
        <SettingsRow
          label={t("voice.language")}
          descriptions={[props.voiceSupported ? t("voice.privacyNote") : t("voice.unsupported"), props.voiceStatus]}
        >
          <DropdownSelect
            ariaLabel={t("voice.language")}
            value={appSettings.voiceLanguage}
            options={VOICE_LANGUAGES.map((lang) => ({ value: lang.tag, label: t(lang.labelKey) }))}
            onChange={(tag) => props.onUpdateAppSettings({ voiceLanguage: tag })}
          />
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
