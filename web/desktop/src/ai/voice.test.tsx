// @vitest-environment jsdom
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeSettings } from "../settings/settings";
import { AiPanel } from "./AiPanel";
import { AI_PROVIDERS, unsupportedKeyState } from "./providers";
import { useAiCapture } from "./useAiCapture";
import {
  appendTranscript,
  transcriptOf,
  useVoiceInput,
  voiceErrorText,
  type SpeechRecognizer,
  type SpeechResultEvent,
} from "./voice";

type Heard = readonly [text: string, final: boolean];

function resultEvent(results: readonly Heard[], resultIndex: unknown = 0): SpeechResultEvent {
  return { resultIndex, results: results.map(([text, isFinal]) => Object.assign([{ transcript: text }], { isFinal })) };
}

// A stand-in for the web view's recognizer: it records what it was asked and lets a test
// send the events a real one would, to whatever handlers are attached at that moment.
class FakeRecognition implements SpeechRecognizer {
  static instances: FakeRecognition[] = [];
  static startFailure: unknown = null;
  lang = "";
  continuous = true;
  interimResults = false;
  maxAlternatives = 0;
  onstart: SpeechRecognizer["onstart"] = null;
  onresult: SpeechRecognizer["onresult"] = null;
  onerror: SpeechRecognizer["onerror"] = null;
  onend: SpeechRecognizer["onend"] = null;
  starts = 0;
  stops = 0;

  constructor() {
    FakeRecognition.instances.push(this);
  }
  start() {
    if (FakeRecognition.startFailure) throw FakeRecognition.startFailure;
    this.starts += 1;
  }
  stop() {
    this.stops += 1;
  }
  began() {
    act(() => this.onstart?.());
  }
  heard(...results: Heard[]) {
    act(() => this.onresult?.(resultEvent(results)));
  }
  failed(error: unknown) {
    act(() => this.onerror?.(error));
  }
  ended() {
    act(() => this.onend?.());
  }
}

const speechWindow = window as unknown as Record<string, unknown>;

function installRecognition(name = "SpeechRecognition") {
  speechWindow[name] = FakeRecognition;
}

beforeEach(() => {
  FakeRecognition.instances = [];
  FakeRecognition.startFailure = null;
});
afterEach(() => {
  delete speechWindow.SpeechRecognition;
  delete speechWindow.webkitSpeechRecognition;
});

const recognizer = (index = -1) => FakeRecognition.instances.at(index)!;

// The sidebar as the app root builds it: the AI capture, voice input appending to it, the panel.
function Sidebar({ language }: { language: string }) {
  const capture = useAiCapture({
    settings: normalizeSettings({ aiProvider: "local" }),
    keyState: unsupportedKeyState(),
    signedIn: false,
    onAddClassifications: async () => {},
    onOpenReview: () => {},
    beginLocalRuntimeRequest: () => {},
    finishLocalRuntimeRequest: () => {},
  });
  const voice = useVoiceInput(language, capture.appendVoiceCapture);
  return (
    <AiPanel
      provider={AI_PROVIDERS.find((p) => p.id === "local")!}
      providerState={null}
      proConfigured={false}
      text={capture.aiText}
      status={capture.aiStatus}
      busy={capture.aiBusy}
      onChange={capture.updateAiText}
      onClassify={() => {}}
      onCancel={() => {}}
      onSettings={() => {}}
      showIntro={false}
      reviewFirst
      onIntroDone={() => {}}
      {...voice}
      onVoiceInput={voice.toggleVoiceInput}
      onDownloadVoiceModel={voice.downloadVoiceModel}
    />
  );
}

function renderSidebar(capture = "", language = "fr-FR") {
  const view = render(<Sidebar language={language} />);
  if (capture) fireEvent.change(screen.getByRole("textbox", { name: "Tasks to classify" }), { target: { value: capture } });
  return view;
}

const field = () => screen.getByRole<HTMLTextAreaElement>("textbox", { name: "Tasks to classify" });
const micButton = () => screen.getByRole("button", { name: /voice input/ });
const voiceStatus = () => screen.queryAllByRole("status").map((line) => line.textContent);

/** Presses the Mic button, then lets the press guard clear as the next turn would. */
async function press() {
  fireEvent.click(micButton());
  await act(async () => {});
}

async function startListening(capture = "", language = "fr-FR") {
  const view = renderSidebar(capture, language);
  await press();
  recognizer().began();
  return view;
}

describe("dictating into the capture", () => {
  it.each(["SpeechRecognition", "webkitSpeechRecognition"])("listens through %s and appends a final result on a new line", async (name) => {
    installRecognition(name);
    await startListening("pay rent   ");
    expect(recognizer()).toMatchObject({ lang: "fr-FR", continuous: false, interimResults: true, maxAlternatives: 1, starts: 1 });
    expect(micButton()).toHaveProperty("textContent", "Stop");
    expect(micButton().getAttribute("aria-label")).toBe("Stop voice input");
    expect(micButton().getAttribute("aria-pressed")).toBe("true");
    expect(voiceStatus()).toEqual(["Listening..."]);

    recognizer().heard(["call", false]);
    expect(voiceStatus()).toEqual(["Listening: call"]);
    expect(field().value).toBe("pay rent   ");

    recognizer().heard(["call   mom ", true]);
    recognizer().ended();
    expect(field().value).toBe("pay rent\ncall mom");
    expect(voiceStatus()).toEqual(["Voice captured."]);
    expect(micButton().textContent).toBe("Mic");
    expect(micButton().getAttribute("aria-label")).toBe("Record voice input");
    expect(micButton().getAttribute("aria-pressed")).toBe("false");
  });

  it.each([
    ["an unlisted language", "xx-YY", "en-US"],
    ["a listed language", "pt-PT", "pt-PT"],
  ])("asks the recognizer for %s as %s", async (_, language, asked) => {
    installRecognition();
    await startListening("", language);
    expect(recognizer().lang).toBe(asked);
  });

  it("appends the interim text when the recognizer ends without a final result", async () => {
    installRecognition();
    await startListening();
    recognizer().heard(["call mom", false]);
    recognizer().ended();
    expect(field().value).toBe("call mom");
    expect(voiceStatus()).toEqual(["Voice captured."]);
  });

  it("ends without touching the capture when nothing was heard", async () => {
    installRecognition();
    await startListening("pay rent  ");
    recognizer().heard(["  ", false]);
    recognizer().ended();
    expect(field().value).toBe("pay rent  ");
    expect(voiceStatus()).toEqual(["Listening..."]);
    expect(micButton().textContent).toBe("Mic");
  });

  it.each([
    ["a final result that still arrives", (r: FakeRecognition) => r.heard(["call mom", true]), "pay rent\ncall mom"],
    ["the interim text when it ends", () => {}, "pay rent\ncall mom and dad"],
  ])("after a press while listening, keeps %s", async (_, settle, capture) => {
    installRecognition();
    await startListening("pay rent");
    recognizer().heard(["call mom", false]);
    await press();
    expect(recognizer().stops).toBe(1);
    expect(micButton().textContent).toBe("Mic");
    expect(voiceStatus()).toEqual(["Voice input stopped."]);
    recognizer().heard(["call mom and dad", false]);
    expect(voiceStatus()).toEqual(["Voice input stopped."]);

    settle(recognizer());
    recognizer().ended();
    expect(field().value).toBe(capture);
    expect(voiceStatus()).toEqual(["Voice captured."]);
    expect(FakeRecognition.instances).toHaveLength(1);
  });

  it("a second press before the end keeps the interim text, starts anew and ignores the old run", async () => {
    installRecognition();
    await startListening("pay rent");
    const first = recognizer();
    first.heard(["call mom", false]);
    await press();
    await press();
    expect(field().value).toBe("pay rent\ncall mom");
    expect(FakeRecognition.instances).toHaveLength(2);
    expect(recognizer().starts).toBe(1);

    // The first run's late events reach nothing.
    act(() => {
      first.onresult?.(resultEvent([["late", true]]));
      first.onend?.();
    });
    expect(field().value).toBe("pay rent\ncall mom");

    recognizer().began();
    expect(micButton().textContent).toBe("Stop");
    recognizer().heard(["buy milk", true]);
    expect(field().value).toBe("pay rent\ncall mom\nbuy milk");
  });

  it("ignores a second press in the same turn, so a double click does not stop at once", async () => {
    installRecognition();
    renderSidebar();
    fireEvent.click(micButton());
    fireEvent.click(micButton());
    await act(async () => {});
    recognizer().began();
    expect(FakeRecognition.instances).toHaveLength(1);
    expect(recognizer().stops).toBe(0);
    expect(micButton().textContent).toBe("Stop");
  });

  it("a stop asked before the recognizer has started does not show it listening when it starts", async () => {
    installRecognition();
    renderSidebar();
    await press();
    await press();
    recognizer().began();
    expect(micButton().textContent).toBe("Mic");
    expect(voiceStatus()).toEqual(["Voice input stopped."]);
  });

  it.each([
    [
      "a recognition error",
      null,
      (r: FakeRecognition) => {
        r.began();
        r.heard(["call", false]);
        r.failed({ error: "not-allowed" });
      },
    ],
    ["a failed start", new Error("Permission denied by the system"), () => {}],
  ])("ends listening with its text after %s and ignores the released recognizer", async (_, startFailure, fail) => {
    installRecognition();
    renderSidebar("pay rent");
    FakeRecognition.startFailure = startFailure;
    await press();
    fail(recognizer());
    expect(voiceStatus()).toEqual(["Microphone permission was not granted."]);
    expect(micButton().textContent).toBe("Mic");
    expect(micButton()).toHaveProperty("disabled", false);

    act(() => {
      recognizer().onresult?.(resultEvent([["late", true]]));
      recognizer().onend?.();
    });
    expect(field().value).toBe("pay rent");
    expect(voiceStatus()).toEqual(["Microphone permission was not granted."]);
  });

  it("stops the recognizer on unmount and delivers nothing afterwards", async () => {
    installRecognition();
    const onTranscript = vi.fn();
    const hook = renderHook(() => useVoiceInput("en-US", onTranscript));
    await act(async () => hook.result.current.toggleVoiceInput());
    const running = recognizer();
    act(() => running.onstart?.());
    hook.unmount();
    expect(running.stops).toBe(1);
    expect([running.onstart, running.onresult, running.onerror, running.onend]).toEqual([null, null, null, null]);
    expect(onTranscript).not.toHaveBeenCalled();
  });
});

describe("without speech recognition", () => {
  it("shows the Mic button disabled with the reason as its tooltip", () => {
    renderSidebar();
    expect(micButton()).toHaveProperty("disabled", true);
    expect(micButton().getAttribute("title")).toBe("Voice input is not available here. Type or paste tasks instead.");
  });

  it("a press anyway says voice input is not available", async () => {
    const hook = renderHook(() => useVoiceInput("en-US", vi.fn()));
    expect(hook.result.current.voiceSupported).toBe(false);
    await act(async () => hook.result.current.toggleVoiceInput());
    expect(hook.result.current.voiceStatus).toBe("Voice input is not available here. Type or paste tasks instead.");
  });

  it("turns voice input off with the recognizer's own message when it cannot be created", async () => {
    speechWindow.SpeechRecognition = function Broken() {
      throw new Error("Speech recognition is turned off by policy.");
    };
    const hook = renderHook(() => useVoiceInput("en-US", vi.fn()));
    expect(hook.result.current.voiceSupported).toBe(true);
    await act(async () => hook.result.current.toggleVoiceInput());
    expect(hook.result.current.voiceSupported).toBe(false);
    expect(hook.result.current.voiceStatus).toBe("Speech recognition is turned off by policy.");
  });
});

describe("voice input texts", () => {
  it.each([
    [{ error: "not-allowed" }, "Microphone permission was not granted."],
    [{ error: "service-not-allowed" }, "Microphone permission was not granted."],
    [{ message: "Permission denied" }, "Microphone permission was not granted."],
    [{ error: "no-speech" }, "No speech was detected."],
    [{ error: "NETWORK" }, "Voice recognition could not reach its speech service."],
    [{ error: "", message: "network unreachable" }, "Voice recognition could not reach its speech service."],
    [{ error: "aborted" }, "Voice input stopped before a transcript was captured."],
    [{ error: 42 }, "Voice input stopped before a transcript was captured."],
    ["no-speech", "No speech was detected."],
    [null, "Voice input stopped before a transcript was captured."],
  ])("error %j reads %j", (error, text) => {
    expect(voiceErrorText(error)).toBe(text);
  });

  it.each([
    ["", "call mom", "call mom"],
    ["pay rent  \n ", "call mom", "pay rent\ncall mom"],
    ["pay rent", "  call \n\t mom  ", "pay rent\ncall mom"],
    ["pay rent  ", "   ", "pay rent"],
    ["  ", "", ""],
    ["  first line\nsecond", "third", "  first line\nsecond\nthird"],
  ])("appending %j and %j gives %j", (capture, transcript, result) => {
    expect(appendTranscript(capture, transcript)).toBe(result);
  });

  const heard: Heard[] = [
    ["pay", true],
    [" rent ", false],
    ["call\tmom", true],
  ];
  it.each([
    ["all results", 0, false, "pay rent call mom"],
    ["final results only", 0, true, "pay call mom"],
    ["from the result index", 1, false, "rent call mom"],
    ["from the start when the index is not a whole number", 1.5, false, "pay rent call mom"],
    ["from the start when the index is missing", undefined, true, "pay call mom"],
  ])("a result event's transcript: %s", (_, index, finalOnly, text) => {
    expect(transcriptOf(resultEvent(heard, index), finalOnly)).toBe(text);
  });
});
