// Voice input behind the AI sidebar's Mic button: the web view's speech recognition turns
// speech into text, and each recognised text is appended to the capture as a new line.

import { useCallback, useEffect, useRef, useState } from "react";
import { isWindowsDesktop } from "../bridge/platform";
import { translate } from "../i18n/translate";
import { voiceLanguageOrDefault } from "../settings/voice-languages";

/** The on-device speech model as the shell reports it. */
export interface VoiceModelState {
  known: boolean;
  installed: boolean;
  downloading: boolean;
  received: number;
  total: number;
}

export const NO_VOICE_MODEL: VoiceModelState = Object.freeze({
  known: false,
  installed: false,
  downloading: false,
  received: 0,
  total: 0,
});

/** What the sidebar and the settings show of voice input. */
export interface VoiceState {
  voiceSupported: boolean;
  voiceListening: boolean;
  voiceStatus: string;
  /** Transcription runs on this computer with a downloaded speech model, not through the web view. */
  voiceLocal: boolean;
  voiceBusy: boolean;
  voiceModel: VoiceModelState;
}

/** The voice state with what the screens can do with it. */
export interface VoiceInput extends VoiceState {
  toggleVoiceInput: () => void;
  downloadVoiceModel: () => void;
  removeVoiceModel: () => void;
}

// The parts of the Web Speech API used here; web views name the class with or without a prefix.
interface SpeechAlternative {
  transcript?: unknown;
}
interface SpeechResult {
  readonly isFinal?: boolean;
  readonly length?: number;
  readonly [index: number]: SpeechAlternative | undefined;
}
export interface SpeechResultEvent {
  resultIndex?: unknown;
  results?: ArrayLike<SpeechResult | undefined>;
}
export interface SpeechRecognizer {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  maxAlternatives: number;
  onstart: (() => void) | null;
  onresult: ((event: SpeechResultEvent) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
type RecognizerClass = new () => SpeechRecognizer;

function recognizerClass(): RecognizerClass | null {
  if (typeof window === "undefined") return null;
  const speech = window as unknown as { SpeechRecognition?: unknown; webkitSpeechRecognition?: unknown };
  const found = speech.SpeechRecognition ?? speech.webkitSpeechRecognition;
  return typeof found === "function" ? (found as RecognizerClass) : null;
}

export function speechRecognitionAvailable(): boolean {
  return recognizerClass() !== null;
}

/** A recognizer for one short dictation in the language, with interim results. */
export function createRecognizer(language: string): SpeechRecognizer {
  const Recognizer = recognizerClass();
  if (!Recognizer) throw new Error(translate("voice.unsupported"));
  const recognizer = new Recognizer();
  recognizer.lang = voiceLanguageOrDefault(language);
  recognizer.continuous = false;
  recognizer.interimResults = true;
  recognizer.maxAlternatives = 1;
  return recognizer;
}

function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** The text of the event's new results (only the final ones when asked), as one line. */
export function transcriptOf(event: SpeechResultEvent, finalOnly: boolean): string {
  const results = event.results;
  if (!results) return "";
  const from = Number.isInteger(event.resultIndex) ? Math.max(0, event.resultIndex as number) : 0;
  const parts: string[] = [];
  for (let index = from; index < results.length; index += 1) {
    const result = results[index];
    if (!result || (finalOnly && !result.isFinal)) continue;
    const transcript = result[0]?.transcript;
    if (typeof transcript === "string") parts.push(transcript);
  }
  return collapse(parts.join(" "));
}

function errorCode(error: unknown): string {
  if (typeof error === "string") return error;
  if (!error || typeof error !== "object") return "";
  const { error: code, message } = error as { error?: unknown; message?: unknown };
  if (typeof code === "string" && code) return code;
  return typeof message === "string" ? message : "";
}

/** The status line for a recognition error or a failed start. */
export function voiceErrorText(error: unknown): string {
  const code = errorCode(error).toLowerCase();
  if (code.includes("not-allowed") || code.includes("permission")) return translate("voice.permissionDenied");
  if (code.includes("no-speech")) return translate("voice.noSpeech");
  if (code.includes("network")) return translate("voice.networkFailed");
  return translate("voice.stoppedEarly");
}

/** The capture with the transcript on a new line; white space inside the transcript collapses. */
export function appendTranscript(capture: string, transcript: string): string {
  const before = capture.trimEnd();
  const spoken = collapse(transcript);
  if (!spoken) return before;
  if (!before) return spoken;
  return `${before}\n${spoken}`;
}

const noOperation = () => {};

function detach(recognizer: SpeechRecognizer): void {
  recognizer.onstart = null;
  recognizer.onresult = null;
  recognizer.onerror = null;
  recognizer.onend = null;
}

/** Dictation through the web view's speech recognition, one run at a time. */
export function useWebSpeechVoice(language: string, onTranscript: (transcript: string) => void): VoiceInput {
  const [voiceSupported, setSupported] = useState(speechRecognitionAvailable);
  const [voiceListening, setListening] = useState(false);
  const [voiceStatus, setStatus] = useState("");
  const latest = useRef({ language, onTranscript });
  latest.current = { language, onTranscript };
  const mounted = useRef(false);
  const current = useRef<SpeechRecognizer | null>(null);
  const stopping = useRef<SpeechRecognizer | null>(null);
  const pending = useRef("");
  const run = useRef(0);
  const pressed = useRef(false);

  // Only the current recognizer is released; its late events find no handlers.
  const release = useCallback((recognizer: SpeechRecognizer, stop: boolean) => {
    if (current.current !== recognizer) return;
    current.current = null;
    stopping.current = null;
    pending.current = "";
    run.current += 1;
    detach(recognizer);
    if (!stop) return;
    try {
      recognizer.stop();
    } catch {
      // It has ended already.
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    setSupported(speechRecognitionAvailable());
    return () => {
      mounted.current = false;
      pressed.current = false;
      if (current.current) release(current.current, true);
      else run.current += 1;
    };
  }, [release]);

  const toggleVoiceInput = useCallback(() => {
    if (!mounted.current || pressed.current) return;
    pressed.current = true;
    queueMicrotask(() => {
      pressed.current = false;
    });

    const running = current.current;
    if (running && stopping.current !== running) {
      // It may still deliver a final result, or its interim text when it ends.
      stopping.current = running;
      try {
        running.stop();
      } catch {
        // Its end or error event settles the run.
      }
      setListening(false);
      setStatus(translate("voice.stopped"));
      return;
    }
    if (running) {
      // A second press does not wait for the end: it keeps what was heard and starts again.
      const heard = pending.current;
      release(running, true);
      if (heard) latest.current.onTranscript(heard);
    }

    if (!speechRecognitionAvailable()) {
      setSupported(false);
      setStatus(translate("voice.unsupported"));
      return;
    }
    let recognizer: SpeechRecognizer;
    try {
      recognizer = createRecognizer(latest.current.language);
    } catch (error) {
      setSupported(false);
      setStatus(error instanceof Error && error.message ? error.message : translate("voice.unsupported"));
      return;
    }

    run.current += 1;
    const mine = run.current;
    current.current = recognizer;
    const isCurrent = () => mounted.current && run.current === mine && current.current === recognizer;
    const deliver = (text: string) => {
      pending.current = "";
      latest.current.onTranscript(text);
      if (isCurrent()) setStatus(translate("voice.captured"));
    };
    const fail = (error: unknown) => {
      release(recognizer, false);
      if (!mounted.current) return;
      setListening(false);
      setStatus(voiceErrorText(error));
    };

    recognizer.onstart = () => {
      if (!isCurrent() || stopping.current === recognizer) return;
      setListening(true);
      setStatus(translate("voice.listening"));
    };
    recognizer.onresult = (event) => {
      if (!isCurrent()) return;
      const final = transcriptOf(event, true);
      if (final) {
        deliver(final);
        return;
      }
      const interim = transcriptOf(event, false);
      if (!interim) return;
      pending.current = interim;
      if (stopping.current !== recognizer) setStatus(translate("voice.listeningInterim", { text: interim }));
    };
    recognizer.onerror = (event) => {
      if (isCurrent()) fail(event);
    };
    recognizer.onend = () => {
      if (!isCurrent()) return;
      if (pending.current) deliver(pending.current);
      release(recognizer, false);
      if (mounted.current) setListening(false);
    };
    try {
      recognizer.start();
    } catch (error) {
      if (isCurrent()) fail(error);
    }
  }, [release]);

  return {
    voiceSupported,
    voiceListening,
    voiceStatus,
    voiceLocal: false,
    voiceBusy: false,
    voiceModel: NO_VOICE_MODEL,
    toggleVoiceInput,
    downloadVoiceModel: noOperation,
    removeVoiceModel: noOperation,
  };
}

// The Windows shell transcribes on the device instead; this build has no such transcriber,
// so there the Mic button stays off rather than pretending to listen.
const ON_DEVICE_UNAVAILABLE: VoiceInput = Object.freeze({
  voiceSupported: false,
  voiceListening: false,
  voiceStatus: "",
  voiceLocal: true,
  voiceBusy: false,
  voiceModel: NO_VOICE_MODEL,
  toggleVoiceInput: noOperation,
  downloadVoiceModel: noOperation,
  removeVoiceModel: noOperation,
});

/** Voice input for the capture: the web view's speech recognition everywhere but the Windows shell. */
export function useVoiceInput(language: string, onTranscript: (transcript: string) => void): VoiceInput {
  const [onDevice] = useState(isWindowsDesktop);
  const web = useWebSpeechVoice(language, onTranscript);
  return onDevice ? ON_DEVICE_UNAVAILABLE : web;
}
