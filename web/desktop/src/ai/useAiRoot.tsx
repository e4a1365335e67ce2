import type { ReactNode } from "react";
import type { ClassifiedItem } from "../../../core/classify";
import type { AppController, AppState } from "../controller";
import { AiPanel } from "./AiPanel";
import { useAiCapture, useLocalRuntimeIdleStop } from "./useAiCapture";
import { useProviderKeys, type ProviderKeys } from "./useProviderKeys";

export interface AiReviewHandlers {
  confirm: (items: ClassifiedItem[]) => Promise<boolean>;
  discard: () => void;
}

export interface AiRoot {
  panel: ReactNode;
  review: AiReviewHandlers;
  keys: ProviderKeys;
  localRuntime: ReturnType<typeof useLocalRuntimeIdleStop>;
}

// The hosted service is not wired into this build yet: the native route answers that it is
// not configured, so the web UI treats Pro as signed out and unconfigured.
const PRO_SIGNED_IN = false;
const PRO_CONFIGURED = false;

/** The AI capture holders for the app root, and the sidebar panel drawn from them. */
export function useAiRoot(controller: AppController, state: AppState): AiRoot {
  const keys = useProviderKeys();
  const localRuntime = useLocalRuntimeIdleStop();
  const capture = useAiCapture({
    settings: state.appSettings,
    keyState: keys.aiKeyState,
    signedIn: PRO_SIGNED_IN,
    onAddClassifications: (items) => controller.addClassifiedTasks(items),
    onOpenReview: ({ items, status }) => controller.enqueueModal({ type: "aiReview", items, status }),
    ...localRuntime,
  });
  const openSettings = () => {
    const pro = capture.activeAiProvider.id === "pro";
    controller.openModal({ type: "settings", tab: pro ? "billing" : "ai" });
  };
  const panel = (
    <AiPanel
      provider={capture.activeAiProvider}
      providerState={capture.activeAiProviderState}
      proConfigured={PRO_CONFIGURED}
      text={capture.aiText}
      status={capture.aiStatus}
      busy={capture.aiBusy}
      onChange={capture.updateAiText}
      onClassify={() => void capture.classifyAiCapture()}
      onCancel={capture.cancelAiCapture}
      onSettings={openSettings}
    />
  );
  return { panel, review: { confirm: capture.confirmAiReview, discard: capture.discardAiReview }, keys, localRuntime };
}
