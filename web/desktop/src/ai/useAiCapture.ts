// The state behind the AI sidebar: the capture text, the status line and one classification
// at a time; the hand-off to the review dialog or straight to the add operation.

import { useCallback, useEffect, useRef, useState } from "react";
import {
  classifyCapture,
  isWarningStatus,
  numberedCandidates,
  splitCapture,
  type ClassifiedItem,
  type QuadrantActionNames,
} from "../../../core/classify";
import type { AppSettings } from "../settings";
import { translate } from "../i18n/translate";
import { classifyWithProvider, runLocalStage, stopOwnedLocalRuntime } from "./commands";
import { activeProvider, providerStateOf, type AiProvider, type ProviderKeyState, type ProviderState } from "./providers";
import { appendTranscript } from "./voice";

export const LOCAL_IDLE_STOP_MS = 300_000;

function countNoun(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

function actionNames(): QuadrantActionNames {
  return {
    1: translate("quadrant.1.action"),
    2: translate("quadrant.2.action"),
    3: translate("quadrant.3.action"),
    4: translate("quadrant.4.action"),
  };
}

function systemLocale(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().locale || "";
  } catch {
    return "";
  }
}

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "";
  } catch {
    return "";
  }
}

/** Stops an LM Studio server this app started once local requests have been idle a while. */
export function useLocalRuntimeIdleStop(stop: () => Promise<boolean> = stopOwnedLocalRuntime) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const counter = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
  }, []);
  const begin = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    counter.current += 1;
  }, []);
  const finish = useCallback(() => {
    begin();
    const mine = counter.current;
    const handle = setTimeout(() => {
      if (!mounted.current || counter.current !== mine || timer.current !== handle) return;
      timer.current = null;
      stop().catch(() => false);
    }, LOCAL_IDLE_STOP_MS);
    timer.current = handle;
  }, [begin, stop]);
  return { beginLocalRuntimeRequest: begin, finishLocalRuntimeRequest: finish };
}

export interface AiCaptureInputs {
  settings: AppSettings;
  keyState: ProviderKeyState;
  signedIn: boolean;
  onAddClassifications: (items: ClassifiedItem[]) => Promise<unknown>;
  onOpenReview: (request: { items: ClassifiedItem[]; status: string }) => void;
  beginLocalRuntimeRequest: () => void;
  finishLocalRuntimeRequest: () => void;
  /** Waits before a hosted retry; tests pass their own. */
  wait?: (ms: number) => Promise<void>;
}

export interface AiCapture {
  aiText: string;
  aiStatus: string;
  aiBusy: boolean;
  activeAiProvider: AiProvider;
  activeAiProviderState: ProviderState | null;
  updateAiText: (next: string | ((current: string) => string)) => void;
  /** Adds dictated text to the capture on a line of its own. */
  appendVoiceCapture: (transcript: string) => void;
  classifyAiCapture: () => Promise<boolean>;
  cancelAiCapture: () => void;
  discardAiReview: () => void;
  confirmAiReview: (items: ClassifiedItem[]) => Promise<boolean>;
}

const plainWait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function useAiCapture(inputs: AiCaptureInputs): AiCapture {
  const [aiText, setAiText] = useState("");
  const [aiStatus, setAiStatus] = useState("");
  const [aiBusy, setAiBusy] = useState(false);
  const text = useRef("");
  const mounted = useRef(true);
  const busy = useRef(false);
  const run = useRef(0);
  const latest = useRef(inputs);
  latest.current = inputs;

  // The status line speaks of the provider it was written under: choosing another one
  // (back to no AI after a local failure, say) starts with an empty line.
  const providerId = activeProvider(inputs.settings.aiProvider).id;
  const [statusProvider, setStatusProvider] = useState(providerId);
  if (statusProvider !== providerId) {
    setStatusProvider(providerId);
    setAiStatus("");
  }

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      busy.current = false;
      run.current += 1;
    };
  }, []);

  const setText = useCallback((next: string) => {
    text.current = next;
    setAiText(next);
  }, []);

  const updateAiText = useCallback(
    (next: string | ((current: string) => string)) => {
      if (!mounted.current) return;
      setText(typeof next === "function" ? next(text.current) : next);
    },
    [setText],
  );

  const appendVoiceCapture = useCallback(
    (transcript: string) => updateAiText((current) => appendTranscript(current, transcript)),
    [updateAiText],
  );

  const classifyAiCapture = useCallback(async (): Promise<boolean> => {
    if (!mounted.current || busy.current) return false;
    const started = text.current;
    const candidates = splitCapture(started);
    if (candidates.length === 0) {
      setAiStatus("Please enter some tasks first.");
      return false;
    }
    run.current += 1;
    const mine = run.current;
    busy.current = true;
    setAiBusy(true);
    const current = () => mounted.current && run.current === mine;
    try {
      const { settings, keyState, signedIn } = latest.current;
      const provider = activeProvider(settings.aiProvider);
      const review = settings.reviewAiBeforeAdd;
      const result = await classifyCapture(
        {
          candidates,
          candidateCapture: numberedCandidates(candidates),
          rawCapture: started,
          provider,
          providerState: providerStateOf(provider, keyState, signedIn),
          keyState,
          settings,
          aiAction: review ? "drafted" : "added",
          beginLocalRuntimeRequest: () => latest.current.beginLocalRuntimeRequest(),
          finishLocalRuntimeRequest: () => latest.current.finishLocalRuntimeRequest(),
        },
        {
          classifyWithProvider,
          runLocalStage,
          wait: latest.current.wait ?? plainWait,
          now: () => new Date(),
          locale: systemLocale,
          timeZone: systemTimeZone,
          actionNames: actionNames(),
        },
      );
      if (!current()) return false;
      if ("failure" in result) {
        setAiStatus(result.failure);
        return false;
      }
      const warning = isWarningStatus(result.status);
      if (review || warning) {
        latest.current.onOpenReview({ items: result.classifications, status: result.status });
        setAiStatus(warning ? result.status : `Review ${countNoun(result.classifications.length, "AI draft task")} before adding.`);
        return true;
      }
      try {
        await latest.current.onAddClassifications(result.classifications);
      } catch {
        // The add operation reports its own problems in the error band.
        return false;
      }
      if (!current()) return false;
      if (text.current === started) setText("");
      setAiStatus(latest.current.settings.showAiFeedback ? result.status : "");
      return true;
    } finally {
      if (run.current === mine) {
        busy.current = false;
        if (mounted.current) setAiBusy(false);
      }
    }
  }, [setText]);

  const cancelAiCapture = useCallback(() => {
    if (!mounted.current || !busy.current) return;
    run.current += 1;
    busy.current = false;
    setAiBusy(false);
    setAiStatus("Classification cancelled.");
  }, []);

  const discardAiReview = useCallback(() => {
    if (mounted.current) setAiStatus("AI draft discarded.");
  }, []);

  const confirmAiReview = useCallback(
    async (items: ClassifiedItem[]): Promise<boolean> => {
      if (!mounted.current) return false;
      await latest.current.onAddClassifications(items);
      if (!mounted.current) return false;
      setText("");
      setAiStatus(`Added ${countNoun(items.length, "reviewed AI task")}.`);
      return true;
    },
    [setText],
  );

  const provider = activeProvider(inputs.settings.aiProvider);
  return {
    aiText,
    aiStatus,
    aiBusy,
    activeAiProvider: provider,
    activeAiProviderState: providerStateOf(provider, inputs.keyState, inputs.signedIn),
    updateAiText,
    appendVoiceCapture,
    classifyAiCapture,
    cancelAiCapture,
    discardAiReview,
    confirmAiReview,
  };
}
