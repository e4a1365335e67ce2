import { useEffect, useState, type ReactNode } from "react";
import { fillWithElements, useTranslator } from "../i18n/useTranslator";
import { AiIntroCard } from "../onboarding/AiIntroCard";
import { providerReady, type AiProvider, type ProviderState } from "./providers";
import type { VoiceState } from "./voice";

export interface AiPanelProps extends VoiceState {
  provider: AiProvider;
  providerState: ProviderState | null;
  /** Whether this build has a hosted service behind it. */
  proConfigured: boolean;
  /** Whether the hosted account's status could not be confirmed. */
  proStatusUnknown?: boolean;
  text: string;
  status: string;
  busy: boolean;
  onChange: (text: string) => void;
  onClassify: () => void;
  onCancel: () => void;
  onSettings: () => void;
  /** Whether the first-use card may show (it is not dismissed yet). */
  showIntro: boolean;
  reviewFirst: boolean;
  onIntroDone: () => void;
  onVoiceInput: () => void;
  onDownloadVoiceModel: () => void;
}

const SLOW_AFTER_SECONDS = 20;

function useBusySeconds(busy: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    if (!busy) return undefined;
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.round((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [busy]);
  return seconds;
}

function StatusLine({ text }: { text: string }) {
  return text ? (
    <p className="status" role="status">
      {text}
    </p>
  ) : null;
}

function Item({ title, body }: { title: string; body: string }) {
  return (
    <li>
      <strong>{title}</strong> {body}
    </li>
  );
}

// What the sidebar offers in place of Classify while the chosen provider cannot sort yet: what
// is missing and the ways that are open in this build, with one button that leads there.
function AiSetupCard(props: { provider: AiProvider; label: string; proConfigured: boolean; onSettings: () => void }) {
  const { provider, proConfigured } = props;
  const { t } = useTranslator();
  const local = <Item title={t("aiSetup.localTitle")} body={t("aiSetup.localBody")} />;
  const cloud = <Item title={t("aiSetup.cloudTitle")} body={t("aiSetup.cloudBody")} />;
  let heading: string;
  let body: ReactNode;
  let button = t("aiSetup.setUp");
  if (provider.id === "pro" && !proConfigured) {
    heading = t("ai.setUpOtherWay");
    body = (
      <>
        <p>{t("aiSetup.noProServer")}</p>
        <ul>
          {local}
          {cloud}
        </ul>
      </>
    );
  } else if (provider.id === "pro") {
    heading = t("ai.signInToPro");
    button = t("aiSetup.signInToPro");
    body = (
      <>
        <p>{t("aiSetup.proIntro")}</p>
        <ul>
          <li>{fillWithElements(t("aiSetup.proSignIn"), { signIn: <strong>{t("aiSetup.signIn")}</strong> })}</li>
          <li>{fillWithElements(t("aiSetup.proAccount"), { oneAccount: <strong>{t("aiSetup.oneAccount")}</strong> })}</li>
        </ul>
      </>
    );
  } else {
    heading = provider.requiresKey ? t("ai.noKeyYet", { provider: props.label }) : t("ai.noneSetUp");
    body = (
      <>
        <p>
          {t("aiSetup.needsModel")} {proConfigured ? t("aiSetup.threeWays") : t("aiSetup.twoWays")}
        </p>
        <ul>
          {proConfigured ? <Item title={t("aiSetup.proTitle")} body={t("aiSetup.proBody")} /> : null}
          {local}
          {cloud}
        </ul>
      </>
    );
  }
  return (
    <div className="ai-setup-card" role="group" aria-label={t("aiSetup.label")}>
      <strong>{heading}</strong>
      {body}
      <button type="button" className="btn primary classify-btn" onClick={props.onSettings}>
        {button}
      </button>
    </div>
  );
}

// The AI sidebar's contents: what sorts the tasks, the capture field, Classify and the status.
export function AiPanel(props: AiPanelProps) {
  const { provider, providerState, proConfigured, text, status, busy } = props;
  const { voiceSupported, voiceListening, voiceStatus, voiceModel } = props;
  const { t } = useTranslator();
  const seconds = useBusySeconds(busy);
  const ready = providerReady(provider, providerState);
  const label = provider.label || t("ai.providerLabel");

  let title: string;
  let subtitle: string;
  if (provider.id === "none") [title, subtitle] = [t("ai.modeNone"), t("ai.subtitleNone")];
  else if (provider.id === "local") [title, subtitle] = [t("ai.modeLocal"), t("ai.subtitleLocal")];
  else if (provider.id === "pro" && !proConfigured) [title, subtitle] = [t("ai.modeProMissing"), t("ai.subtitleChoose")];
  else if (provider.id === "pro" && !providerState?.signedIn) [title, subtitle] = [t("ai.modeProSignedOut"), t("ai.subtitleProSignIn")];
  else if (provider.id === "pro") [title, subtitle] = [t("ai.modePro"), props.proStatusUnknown ? t("billing.statusUnknown") : t("ai.subtitlePro")];
  else if (providerState?.hasKey) [title, subtitle] = [`${label} mode`, t("ai.subtitleCloud")];
  else [title, subtitle] = [t("ai.modeNoKey", { provider: label }), t("ai.subtitleSaveKey", { provider: label })];


  return (
    <>
      <div className="mode-card">
        <strong>{title}</strong>
        <span>{subtitle}</span>
      </div>
      {ready && props.showIntro ? (
        <AiIntroCard
          reviewFirst={props.reviewFirst}
          captureBlank={text.trim() === ""}
          onExample={props.onChange}
          onDone={props.onIntroDone}
        />
      ) : null}
      <div className="input-row">
        <label htmlFor="ai-input">{t("ai.tasksToClassify")}</label>
        <button
          type="button"
          className="btn"
          aria-label={voiceListening ? t("voice.stopLabel") : t("voice.recordLabel")}
          aria-pressed={voiceListening}
          title={voiceSupported ? t("voice.recordTitle") : t("voice.unsupported")}
          disabled={!voiceSupported || props.voiceBusy || voiceModel.downloading}
          onClick={props.onVoiceInput}
        >
          {voiceListening ? t("voice.stop") : t("voice.mic")}
        </button>
      </div>
      <textarea
        id="ai-input"
        className="ai-input"
        placeholder={t("ai.placeholder")}
        value={text}
        onChange={(event) => props.onChange(event.target.value)}
      />
      {ready ? (
        <div className="classify-row">
          <button type="button" className="btn primary classify-btn" disabled={busy || text.trim() === ""} onClick={props.onClassify}>
            {busy ? t("ai.classifying", { seconds }) : t("ai.classify")}
          </button>
          {busy ? (
            <button type="button" className="btn" aria-label={t("ai.cancelLabel")} onClick={props.onCancel}>
              {t("common.cancel")}
            </button>
          ) : null}
        </div>
      ) : (
        <AiSetupCard provider={provider} label={label} proConfigured={proConfigured} onSettings={props.onSettings} />
      )}
      {busy && seconds >= SLOW_AFTER_SECONDS ? (
        <p className="status">{provider.id === "local" ? t("ai.slowFirst") : t("ai.slow")}</p>
      ) : null}
      <StatusLine text={status} />
      <StatusLine text={voiceStatus} />
      {props.voiceLocal && voiceModel.known && !voiceModel.installed && !voiceModel.downloading ? (
        <button type="button" className="btn" onClick={props.onDownloadVoiceModel}>
          {t("voice.localDownload")}
        </button>
      ) : null}
      {ready ? (
        <button type="button" className="btn" onClick={props.onSettings}>
          {t("ai.settings")}
        </button>
      ) : null}
    </>
  );
}
