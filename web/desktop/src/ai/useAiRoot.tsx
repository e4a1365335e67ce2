import { useEffect, useRef, useState, type ReactNode } from "react";
import { classifyWithProvider } from "./commands";
import { EMPTY_AI_TAB_MEMORY, SettingsAiTab, type AiTabMemory } from "./SettingsAiTab";
import { testProvider } from "./setup";
import type { ClassifiedItem } from "../../../core/classify";
import type { AppController, AppState } from "../controller";
import { AiPanel } from "./AiPanel";
import { useContextMenuGuard } from "./contextMenuGuard";
import { useAiCapture, useLocalRuntimeIdleStop } from "./useAiCapture";
import { useProviderKeys, type ProviderKeys } from "./useProviderKeys";
import { useVoiceInput } from "./voice";
import { AccountTab } from "../settings-screens/account";
import { accountFacts, type ProAccount } from "../settings-screens/pro";

export interface AiReviewHandlers {
  confirm: (items: ClassifiedItem[]) => Promise<boolean>;
  discard: () => void;
}

export interface AiRoot {
  panel: ReactNode;
  settingsTab: ReactNode;
  accountTab: ReactNode;
  review: AiReviewHandlers;
  keys: ProviderKeys;
  localRuntime: ReturnType<typeof useLocalRuntimeIdleStop>;
}

/**
 * The add operation behind the AI capture. A batch that did not reach the task folder (a write
 * failed part way, or another folder was opened meanwhile) rejects, so the capture text and the
 * review's drafts stay instead of being cleared as added; the error band says what went wrong.
 */
export function addClassifiedDrafts(controller: Pick<AppController, "getState" | "addClassifiedTasks">) {
  return async (items: ClassifiedItem[]): Promise<void> => {
    const hadVault = controller.getState().vault !== null;
    const result = await controller.addClassifiedTasks(items);
    if (hadVault && (result === undefined || result.mutationApplied === false)) throw new Error("The AI tasks were not added.");
  };
}

/** Where the sidebar's settings button leads for the chosen provider and the account facts. */
export function aiSettingsTarget(providerId: string, facts: ReturnType<typeof accountFacts>) {
  if (providerId !== "pro" || !facts.configured) return { type: "settings", tab: "ai" } as const;
  if (!facts.signedIn || facts.expired) return { type: "pro" } as const;
  return { type: "settings", tab: "billing" } as const;
}

/** The AI capture holders for the app root, and the sidebar panel and settings tabs drawn from them. */
export function useAiRoot(controller: AppController, state: AppState, pro: ProAccount): AiRoot {
  useContextMenuGuard();
  const proSummary = pro.proSummary;
  const facts = accountFacts(proSummary);
  // An account the service refused is as good as signed out for sorting.
  const proSignedIn = facts.signedIn && !facts.expired;
  const keys = useProviderKeys();
  const localRuntime = useLocalRuntimeIdleStop();
  const capture = useAiCapture({
    settings: state.appSettings,
    keyState: keys.aiKeyState,
    signedIn: proSignedIn,
    onAddClassifications: addClassifiedDrafts(controller),
    onOpenReview: ({ items, status }) => controller.enqueueModal({ type: "aiReview", items, status }),
    ...localRuntime,
  });
  const voice = useVoiceInput(state.appSettings.voiceLanguage, capture.appendVoiceCapture);
  const openSettings = () => controller.openModal(aiSettingsTarget(capture.activeAiProvider.id, facts));
  const markIntroSeen = () => controller.settings.updateAppSettings({ aiIntroSeen: true });
  const panel = (
    <AiPanel
      provider={capture.activeAiProvider}
      providerState={capture.activeAiProviderState}
      proConfigured={facts.configured}
      proStatusUnknown={facts.unknown}
      text={capture.aiText}
      status={capture.aiStatus}
      busy={capture.aiBusy}
      onChange={capture.updateAiText}
      onClassify={() => {
        // Asking for a first sort counts as having seen the first-use card.
        if (!state.appSettings.aiIntroSeen) markIntroSeen();
        void capture.classifyAiCapture();
      }}
      onCancel={capture.cancelAiCapture}
      onSettings={openSettings}
      showIntro={!state.appSettings.aiIntroSeen}
      reviewFirst={state.appSettings.reviewAiBeforeAdd}
      onIntroDone={markIntroSeen}
      {...voice}
      onVoiceInput={voice.toggleVoiceInput}
      onDownloadVoiceModel={voice.downloadVoiceModel}
    />
  );
  const [memory, setMemory] = useState<AiTabMemory>(EMPTY_AI_TAB_MEMORY);
  const settingsOpen = state.modal?.type === "settings";
  const settingsOpenNow = useRef(settingsOpen);
  settingsOpenNow.current = settingsOpen;
  // A test still running when the dialog closes must not leave its result for the next opening.
  const updateMemory = (update: (memory: AiTabMemory) => AiTabMemory) => {
    if (settingsOpenNow.current) setMemory(update);
  };
  useEffect(() => {
    // The tab's notes and test result live as long as the settings dialog.
    if (!settingsOpen) setMemory(EMPTY_AI_TAB_MEMORY);
  }, [settingsOpen]);
  const testAiSetup = async () => {
    const provider = capture.activeAiProvider;
    const local = provider.id === "local";
    if (local) localRuntime.beginLocalRuntimeRequest();
    try {
      return await testProvider(provider, state.appSettings, classifyWithProvider);
    } finally {
      if (local) localRuntime.finishLocalRuntimeRequest();
    }
  };
  const settingsTab = (
    <SettingsAiTab
      appSettings={state.appSettings}
      aiKeyState={keys.aiKeyState}
      aiKeyBusy={keys.aiKeyBusy}
      aiKeyStatus={keys.aiKeyStatus}
      proSummary={proSummary}
      voiceSupported={voice.voiceSupported}
      voiceStatus={voice.voiceStatus}
      memory={memory}
      onMemory={updateMemory}
      onUpdateAppSettings={(change) => controller.settings.updateAppSettings(change)}
      onTestAiSetup={testAiSetup}
      onRefreshAiProviderKeys={() => void keys.refreshAiProviderKeys()}
      onSaveProviderKey={keys.saveProviderKey}
      onDeleteProviderKey={(id) => void keys.deleteProviderKey(id)}
      onDeleteAllProviderKeys={keys.deleteAllProviderKeys}
      onOpenPro={() => controller.openModal({ type: "pro", returnTo: "settings" })}
    />
  );
  const accountTab = (
    <AccountTab
      proSummary={proSummary}
      note={memory.keysNote}
      onNote={(note) => updateMemory((m) => ({ ...m, keysNote: note }))}
      onOpenPro={() => controller.openModal({ type: "pro", returnTo: "settings" })}
      onRefreshProAccount={pro.refreshProAccount}
      onProSignOut={pro.onProSignOut}
    />
  );
  return { panel, settingsTab, accountTab, review: { confirm: capture.confirmAiReview, discard: capture.discardAiReview }, keys, localRuntime };
}
