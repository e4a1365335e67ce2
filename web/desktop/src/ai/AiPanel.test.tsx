// @vitest-environment jsdom
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AiPanel, type AiPanelProps } from "./AiPanel";
import { AI_PROVIDERS } from "./providers";
import { NO_VOICE_MODEL } from "./voice";

const provider = (id: string) => AI_PROVIDERS.find((entry) => entry.id === id)!;

function panel(overrides: Partial<AiPanelProps>) {
  const props: AiPanelProps = {
    provider: provider("local"),
    providerState: null,
    proConfigured: false,
    text: "",
    status: "",
    busy: false,
    onChange: vi.fn(),
    onClassify: vi.fn(),
    onCancel: vi.fn(),
    onSettings: vi.fn(),
    showIntro: true,
    reviewFirst: true,
    onIntroDone: vi.fn(),
    voiceSupported: true,
    voiceListening: false,
    voiceStatus: "",
    voiceLocal: false,
    voiceBusy: false,
    voiceModel: NO_VOICE_MODEL,
    onVoiceInput: vi.fn(),
    onDownloadVoiceModel: vi.fn(),
    ...overrides,
  };
  render(<AiPanel {...props} />);
  return props;
}

describe("the first-use card", () => {
  it.each([
    [true, "You check each one before it is added."],
    [false, "Tasks go straight into the matrix."],
  ])("tells what happens after a sort (review first: %s), offers an example and is dismissed", (reviewFirst, last) => {
    const props = panel({ reviewFirst });
    const card = screen.getByRole("region", { name: "How it works" });
    expect(Array.from(card.querySelectorAll("li")).map((item) => item.textContent)).toEqual([
      "Paste anything: a list, notes, an email. Or use Mic.",
      "AI splits it into tasks, sorts each into a box and picks up dates.",
      last,
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Try an example" }));
    expect(props.onChange).toHaveBeenCalledWith(
      "Pay rent tomorrow, book my annual checkup, pick up the dry cleaning today, and reorganize my phone's home screen.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(props.onIntroDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a capture is typed", { text: "call mum" }, true, false],
    ["it was dismissed", { showIntro: false }, false, false],
    ["the provider is not ready", { provider: provider("gemini"), providerState: null }, false, false],
    ["no AI is chosen", { provider: provider("none") }, false, false],
  ] as const)("when %s: card %s, example %s", (_, overrides, card, example) => {
    panel(overrides);
    expect(screen.queryByRole("region", { name: "How it works" }) !== null).toBe(card);
    expect(screen.queryByRole("button", { name: "Try an example" }) !== null).toBe(example);
  });
});

describe("the voice button", () => {
  const recordTitle = "Record task text by voice";
  const unsupported = "Voice input is not available here. Type or paste tasks instead.";
  const downloading = { ...NO_VOICE_MODEL, known: true, downloading: true, total: 10 };
  it.each([
    ["idle", {}, "Mic", "Record voice input", "false", recordTitle, false],
    ["listening", { voiceListening: true }, "Stop", "Stop voice input", "true", recordTitle, false],
    ["listening while a sort runs", { voiceListening: true, busy: true }, "Stop", "Stop voice input", "true", recordTitle, false],
    ["unsupported", { voiceSupported: false }, "Mic", "Record voice input", "false", unsupported, true],
    ["transcribing", { voiceBusy: true }, "Mic", "Record voice input", "false", recordTitle, true],
    ["downloading a model", { voiceLocal: true, voiceModel: downloading }, "Mic", "Record voice input", "false", recordTitle, true],
  ] as const)("when %s reads %s, is spoken %s, pressed %s, with its tooltip, disabled %s", (_, overrides, text, name, pressed, title, disabled) => {
    const props = panel(overrides);
    const button = screen.getByRole("button", { name });
    expect(button.textContent).toBe(text);
    expect(button.getAttribute("aria-pressed")).toBe(pressed);
    expect(button.getAttribute("title")).toBe(title);
    expect(button).toHaveProperty("disabled", disabled);
    expect(button.closest(".input-row")?.querySelector("label")?.textContent).toBe("Tasks to classify");
    fireEvent.click(button);
    expect(props.onVoiceInput).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it("shows the voice status line after the capture status line, each only when not empty", () => {
    panel({ status: "AI draft discarded.", voiceStatus: "Listening..." });
    expect(screen.getAllByRole("status").map((line) => line.textContent)).toEqual(["AI draft discarded.", "Listening..."]);
  });

  it.each([
    ["web speech", false, { ...NO_VOICE_MODEL, known: true }, false],
    ["a model not known yet", true, NO_VOICE_MODEL, false],
    ["a model to download", true, { ...NO_VOICE_MODEL, known: true }, true],
    ["a model downloading", true, downloading, false],
    ["an installed model", true, { ...NO_VOICE_MODEL, known: true, installed: true }, false],
  ])("with %s offers the speech model download: %s", (_, voiceLocal, voiceModel, offered) => {
    const props = panel({ voiceLocal, voiceModel });
    const button = screen.queryByRole("button", { name: "Download speech model (190 MB)" });
    expect(button !== null).toBe(offered);
    if (button) fireEvent.click(button);
    expect(props.onDownloadVoiceModel).toHaveBeenCalledTimes(offered ? 1 : 0);
  });
});

describe("the setup card", () => {
  const local = "A local model. Private and free. Needs LM Studio and a download of several gigabytes.";
  const cloud = "A cloud key. Works at once. Your task text goes to that provider.";
  it.each([
    [
      "hosted, not in this build",
      { provider: provider("pro"), providerState: { id: "pro", signedIn: false, hasKey: false, masked: "" }, proConfigured: false },
      ["Set up AI another way", "This build has no Pro server behind it, so there is nothing to sign in to.", [local, cloud], "Set up AI"],
    ],
    [
      "hosted, signed out",
      { provider: provider("pro"), providerState: { id: "pro", signedIn: false, hasKey: false, masked: "" }, proConfigured: true },
      [
        "Sign in to use Priomark Pro",
        "Pro runs the classifier on the Priomark AI server. Nothing to install, no API key.",
        ["Sign in with an email and a password, or with Apple.", "One account covers this computer and your iPhone."],
        "Sign in to Pro",
      ],
    ],
    [
      "none, service configured",
      { provider: provider("none"), proConfigured: true },
      [
        "No AI is set up yet",
        "Sorting a list for you needs an AI model. Three ways to turn one on:",
        ["Priomark Pro. Nothing to install and no key to paste.", local, cloud],
        "Set up AI",
      ],
    ],
    [
      "none, no service in this build",
      { provider: provider("none"), proConfigured: false },
      ["No AI is set up yet", "Sorting a list for you needs an AI model. Two ways to turn one on:", [local, cloud], "Set up AI"],
    ],
    [
      "a key provider without a key",
      { provider: provider("openai"), providerState: { id: "openai", hasKey: false, masked: "" }, proConfigured: false },
      ["No OpenAI key is saved yet", "Sorting a list for you needs an AI model. Two ways to turn one on:", [local, cloud], "Set up AI"],
    ],
  ])("%s", (_, overrides, [heading, paragraph, items, button]) => {
    const props = panel(overrides as Partial<AiPanelProps>);
    const card = screen.getByRole("group", { name: "AI setup options" });
    expect(card.querySelector(":scope > strong")?.textContent).toBe(heading);
    expect(card.querySelector("p")?.textContent).toBe(paragraph);
    expect(Array.from(card.querySelectorAll("li")).map((item) => item.textContent)).toEqual(items);
    expect(Array.from(card.querySelectorAll("li strong")).length).toBe((items as string[]).length);
    fireEvent.click(within(card).getByRole("button", { name: button as string }));
    expect(props.onSettings).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button", { name: "Classify tasks" })).toBeNull();
  });

  it("says when the hosted account's status is unknown, without claiming a sign-in", () => {
    panel({ provider: provider("pro"), providerState: { id: "pro", signedIn: true, hasKey: false, masked: "" }, proConfigured: true, proStatusUnknown: true });
    expect(document.querySelector(".mode-card")?.textContent).toBe("Priomark Pro modePro status unknown: the Pro service could not be reached.");
    expect(screen.getByRole("button", { name: "Classify tasks" })).not.toBeNull();
  });
});
