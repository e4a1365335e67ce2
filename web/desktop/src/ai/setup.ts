// The AI test of the settings tab and, after a failed local test, the checklist of what a
// local setup still lacks.

import { localSetupStep, type ClassifyOptions } from "../../../core/classify";
import { failureText } from "../bridge/bridge";
import { translate } from "../i18n/translate";
import { DEFAULT_LOCAL_BASE_URL, DEFAULT_LOCAL_MODEL, type AppSettings } from "../settings/settings";
import type { AiProvider } from "./providers";

export const TEST_CAPTURE = "Reply to the vendor by Friday";
export const SMALLER_LOCAL_MODEL = "qwen/qwen3.5-9b";
export const LM_STUDIO_DOWNLOAD_URL = "https://lmstudio.ai/download";

export interface AiTestResult {
  ok: boolean;
  message: string;
}

export function elapsedSeconds(ms: number): string {
  const seconds = Math.max(0, ms) / 1000;
  return seconds < 10 ? `${seconds.toFixed(1)}s` : `${Math.round(seconds)}s`;
}

export async function testProvider(
  provider: AiProvider,
  settings: Pick<AppSettings, "localModel" | "localBaseUrl" | "localRuntimeMode">,
  classify: (provider: string, text: string, options: ClassifyOptions) => Promise<unknown>,
  clock: () => number = Date.now,
): Promise<AiTestResult> {
  const started = clock();
  const local = provider.id === "local";
  try {
    const options: ClassifyOptions = local
      ? { localModel: settings.localModel, localBaseUrl: settings.localBaseUrl, localRuntimeMode: settings.localRuntimeMode, segmentation: "atomize" }
      : { segmentation: "atomize" };
    const answer = (await classify(provider.id, TEST_CAPTURE, options)) as { model?: unknown } | null;
    const answeredModel = typeof answer?.model === "string" ? answer.model : "";
    return {
      ok: true,
      message: translate("localSetup.answered", {
        provider: local ? translate("localSetup.localAi") : provider.label,
        model: answeredModel || (local ? settings.localModel : provider.label),
        seconds: elapsedSeconds(clock() - started),
      }),
    };
  } catch (failure) {
    return { ok: false, message: failureText(failure) || translate("aiSettings.testFailed") };
  }
}

export function providerTestingText(provider: AiProvider | null): string {
  if (provider?.id === "local") return translate("localSetup.testingLocal");
  return translate("localSetup.testing", { provider: provider?.label || translate("localSetup.theProvider") });
}

export function localModelSizeNote(): string {
  return translate("localSetup.sizeNote", { model: DEFAULT_LOCAL_MODEL, smaller: SMALLER_LOCAL_MODEL });
}

export type SetupStatus = "ok" | "failed" | "unknown";

export interface LocalSetupStep {
  id: "install" | "server" | "model";
  status: SetupStatus;
  title: string;
  detail: string;
  note: string;
  copy: { label: string; value: string } | null;
}

const ORDER = ["install", "server", "model"] as const;

export function localSetupChecklist(settings: Pick<AppSettings, "localModel" | "localBaseUrl">, result: AiTestResult): LocalSetupStep[] {
  const model = settings.localModel.trim() || DEFAULT_LOCAL_MODEL;
  const url = settings.localBaseUrl.trim() || DEFAULT_LOCAL_BASE_URL;
  const failed = result.ok ? null : localSetupStep(result.message);
  const statusOf = (index: number): SetupStatus => {
    if (result.ok) return "ok";
    if (!failed) return "unknown";
    const at = ORDER.indexOf(failed);
    return index < at ? "ok" : index === at ? "failed" : "unknown";
  };
  const pick = (status: SetupStatus, ok: string, missing: string, unknown: string) =>
    status === "ok" ? ok : status === "failed" ? missing : unknown;
  const t = translate;
  const [install, server, modelStatus] = [statusOf(0), statusOf(1), statusOf(2)];
  return [
    {
      id: "install",
      status: install,
      title: t("localSetup.installedTitle"),
      detail: pick(install, t("localSetup.installedOk"), t("localSetup.installedMissing"), t("localSetup.installedUnknown")),
      note: "",
      copy: install === "ok" ? null : { label: t("localSetup.copyLink"), value: LM_STUDIO_DOWNLOAD_URL },
    },
    {
      id: "server",
      status: server,
      title: t("localSetup.serverTitle"),
      detail: pick(server, t("localSetup.serverOk", { url }), t("localSetup.serverMissing", { url }), t("localSetup.serverUnknown", { url })),
      note: "",
      copy: null,
    },
    {
      id: "model",
      status: modelStatus,
      title: t("localSetup.modelTitle", { model }),
      detail: pick(modelStatus, t("localSetup.modelOk"), t("localSetup.modelMissing"), t("localSetup.modelUnknown")),
      note: modelStatus === "ok" ? "" : localModelSizeNote(),
      copy: modelStatus === "ok" ? null : { label: t("localSetup.copyCommand"), value: `lms get ${model}` },
    },
  ];
}
