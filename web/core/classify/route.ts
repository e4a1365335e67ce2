// `classifyCapture`: one press of Classify. Routes the capture to the local two-step flow,
// the hosted service or a cloud provider and always answers with one result, never a throw.

import { classifyLocally, type LocalSettings, type LocalStageRunner } from "./local";
import {
  failureMessage,
  finishClassification,
  hostedFailure,
  normalizeClassification,
  type ClassificationAnswer,
  type PipelineResult,
  type QuadrantActionNames,
} from "./pipeline";

export interface ProviderRow {
  id: string;
  label: string;
  requiresKey: boolean;
}

export interface ClassifyOptions {
  localModel?: string;
  localBaseUrl?: string;
  localRuntimeMode?: string;
  segmentation?: string;
  locale?: string;
  timeZone?: string;
}

export interface ClassifyServices {
  /** Raw `ai_classify_tasks` answer, or a rejection carrying the native text. */
  classifyWithProvider: (provider: string, text: string, options: ClassifyOptions) => Promise<unknown>;
  runLocalStage: LocalStageRunner;
  wait: (ms: number) => Promise<void>;
  now: () => Date;
  locale: () => string;
  timeZone: () => string;
  actionNames: QuadrantActionNames;
}

export interface ClassifyCaptureInput {
  candidates: readonly string[];
  candidateCapture: string;
  rawCapture: string;
  provider: ProviderRow;
  providerState: { hasKey?: boolean; signedIn?: boolean } | null;
  keyState: { supported: boolean };
  settings: LocalSettings;
  aiAction: string;
  beginLocalRuntimeRequest: () => void;
  finishLocalRuntimeRequest: () => void;
}

export async function classifyCapture(input: ClassifyCaptureInput, services: ClassifyServices): Promise<PipelineResult> {
  const capture = input.rawCapture || input.candidateCapture;
  const now = services.now();
  const finish = (answer: ClassificationAnswer): PipelineResult =>
    finishClassification(answer, {
      candidates: input.candidates,
      capture,
      aiAction: input.aiAction,
      now,
      actionNames: services.actionNames,
    });
  const id = input.provider.id;

  if (id === "local") {
    input.beginLocalRuntimeRequest();
    try {
      const answer = await classifyLocally(capture, input.settings, { now, runStage: services.runLocalStage });
      return finish(answer);
    } catch (failure) {
      return { failure: `Local AI failed: ${failureMessage(failure) || "Local provider unavailable"}` };
    } finally {
      input.finishLocalRuntimeRequest();
    }
  }

  if (id === "pro") {
    const ask = async () =>
      normalizeClassification(
        await services.classifyWithProvider("pro", capture, {
          segmentation: "atomize",
          locale: services.locale() || "en-US",
          timeZone: services.timeZone() || "UTC",
        }),
      );
    try {
      return finish(await ask());
    } catch (first) {
      const mapped = hostedFailure(first);
      if (mapped.retryMs === null) return { failure: mapped.message };
      await services.wait(mapped.retryMs);
      try {
        return finish(await ask());
      } catch (second) {
        return { failure: hostedFailure(failureMessage(second)).message };
      }
    }
  }

  if (input.keyState.supported && input.providerState?.hasKey && input.provider.requiresKey) {
    try {
      const raw = await services.classifyWithProvider(id, capture, { segmentation: "atomize" });
      return finish(normalizeClassification(raw));
    } catch (failure) {
      return { failure: `Cloud classification failed: ${failureMessage(failure) || "Provider unavailable"}` };
    }
  }
  if (input.keyState.supported && input.provider.requiresKey) {
    return { failure: `Save an API key for ${input.provider.label} in Settings to sort tasks with it.` };
  }
  return { failure: "Turn on AI in Settings to sort a list of tasks. You can still add tasks by hand." };
}
