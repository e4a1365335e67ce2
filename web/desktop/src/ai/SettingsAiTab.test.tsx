// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeSettings, type AppSettings } from "../settings/settings";
import { unsupportedKeyState } from "./providers";
import { EMPTY_AI_TAB_MEMORY, SettingsAiTab, type ProSummary, type SettingsAiTabProps } from "./SettingsAiTab";
import { localSetupChecklist, testProvider } from "./setup";
import { AI_PROVIDERS } from "./providers";

afterEach(cleanup);

const keys = (saved: string[]) => ({
  ...unsupportedKeyState(),
  supported: true,
  message: "",
  providers: unsupportedKeyState().providers.map((p) => ({ ...p, hasKey: saved.includes(p.id), masked: saved.includes(p.id) ? "sk-1...abcd" : "" })),
});

function Harness(props: { settings: Partial<AppSettings>; saved?: string[]; pro?: ProSummary; over?: Partial<SettingsAiTabProps> }) {
  const [settings, setSettings] = useState(() => normalizeSettings(props.settings));
  const [memory, setMemory] = useState(EMPTY_AI_TAB_MEMORY);
  return (
    <>
      <output data-testid="provider">{settings.aiProvider}</output>
      <SettingsAiTab
        appSettings={settings}
        aiKeyState={keys(props.saved ?? [])}
        aiKeyBusy={false}
        aiKeyStatus=""
        proSummary={props.pro ?? {}}
        voiceSupported={false}
        voiceStatus=""
        memory={memory}
        onMemory={setMemory}
        onUpdateAppSettings={(change) => setSettings((s) => ({ ...s, ...change }))}
        onTestAiSetup={async () => ({ ok: false, message: "Model x is not installed in LM Studio" })}
        onRefreshAiProviderKeys={vi.fn()}
        onSaveProviderKey={vi.fn(async () => true)}
        onDeleteProviderKey={vi.fn()}
        onDeleteAllProviderKeys={vi.fn(async () => true)}
        onOpenPro={vi.fn()}
        {...props.over}
      />
    </>
  );
}

function chooseKind(label: string) {
  fireEvent.click(screen.getByRole("button", { name: /Sort tasks with/ }) ?? screen.getByLabelText("Sort tasks with"));
  fireEvent.click(screen.getByRole("option", { name: label }));
}

describe("SettingsAiTab", () => {
  it("keeps the chosen key provider and picks one with a saved key when switching to a key", () => {
    render(<Harness settings={{ aiProvider: "none" }} saved={["openai"]} />);
    chooseKind("Your own API key");
    expect(screen.getByTestId("provider").textContent).toBe("openai");
    cleanup();
    render(<Harness settings={{ aiProvider: "none" }} />);
    chooseKind("Your own API key");
    expect(screen.getByTestId("provider").textContent).toBe("gemini");
    cleanup();
    render(<Harness settings={{ aiProvider: "groq" }} />);
    chooseKind("Your own API key");
    expect(screen.getByTestId("provider").textContent).toBe("groq");
  });

  it.each([
    [{}, "Pro needs an account. Nothing to install and no key to paste.", "Set Up Pro"],
    [{ error: "UNAUTHENTICATED", signedIn: true }, "Your Pro session expired. Sign in again to keep using it.", "Sign In Again"],
    [{ configured: false }, "Pro is not available in this build. Choose Local AI or a cloud provider instead.", null],
  ])("describes Pro for %j", (pro, text, button) => {
    render(<Harness settings={{ aiProvider: "pro" }} pro={pro} />);
    expect(screen.queryAllByText(text)).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "Set Up Pro" }) ?? screen.queryByRole("button", { name: "Sign In Again" })).toSatisfy(
      (el: HTMLElement | null) => (button === null ? el === null : el?.textContent === button),
    );
  });

  it("checks a typed key at once and disables saving a blank draft", () => {
    render(<Harness settings={{ aiProvider: "gemini" }} />);
    expect((screen.getByRole("button", { name: "Save key" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Paste Gemini API key"), { target: { value: "AIza123" } });
    expect(screen.getByText("Gemini keys should be at least 30 characters.").className).toContain("is-warning");
    expect(screen.queryByRole("button", { name: "Remove all keys" })).toBeNull();
  });

  it("shows the local checklist after a failed test and hides it for another provider", async () => {
    render(<Harness settings={{ aiProvider: "local", localModel: "google/gemma-4-26b-a4b" }} />);
    fireEvent.click(screen.getByRole("button", { name: "Test AI" }));
    const panel = await screen.findByRole("region", { name: "Local AI setup check" });
    expect(panel.querySelectorAll(".local-ai-setup-step.is-ok")).toHaveLength(2);
    expect(panel.querySelector(".local-ai-setup-step.is-failed")?.textContent).toContain("lms get google/gemma-4-26b-a4b");
    chooseKind("No AI");
    await waitFor(() => expect(screen.queryByRole("region", { name: "Local AI setup check" })).toBeNull());
  });
});

describe("AI test", () => {
  it("reports who answered and how fast", async () => {
    let now = 1000;
    const result = await testProvider(AI_PROVIDERS[1], normalizeSettings({}), async () => {
      now += 3200;
      return { model: "" };
    }, () => now);
    expect(result).toEqual({ ok: true, message: "Gemini answered with Gemini in 3.2s." });
    const failed = await testProvider(AI_PROVIDERS[5], normalizeSettings({}), async () => Promise.reject(new Error("")));
    expect(failed).toEqual({ ok: false, message: "The AI test failed without an error message." });
  });

  it("marks every step unknown for an unrecognised failure", () => {
    expect(localSetupChecklist(normalizeSettings({}), { ok: false, message: "odd" }).map((s) => s.status)).toEqual(["unknown", "unknown", "unknown"]);
  });
});

describe("the hosted provider's state", () => {
  it.each([
    ["not signed in", { configured: true, signedIn: false }, "Pro needs an account. Nothing to install and no key to paste.", "", ["Set Up Pro"]],
    ["expired", { configured: true, signedIn: true, error: "UNAUTHENTICATED" }, "Your Pro session expired. Sign in again to keep using it.", "", ["Sign In Again"]],
    ["signed in", { configured: true, signedIn: true }, "Priomark Pro is ready. No API key needed.", "success", []],
    [
      "status unknown",
      { configured: true, signedIn: true, statusUnknown: true },
      "Pro status unknown: the Pro service could not be reached. Refresh it on the Account tab.",
      "",
      [],
    ],
    ["not in this build", { configured: false, signedIn: false }, "Pro is not available in this build. Choose Local AI or a cloud provider instead.", "", []],
  ])("%s", (_, pro, description, tone, actions) => {
    const onOpenPro = vi.fn();
    const { container } = render(<Harness settings={{ aiProvider: "pro" }} pro={pro} over={{ onOpenPro }} />);
    const line = container.querySelector(".settings-row-description")!;
    expect(line.textContent).toBe(description);
    expect(line.classList.contains("is-success")).toBe(tone === "success");
    const buttons = Array.from(container.querySelectorAll(".settings-block-actions button"));
    expect(buttons.map((b) => b.textContent)).toEqual(actions);
    buttons.forEach((b) => fireEvent.click(b));
    expect(onOpenPro).toHaveBeenCalledTimes(actions.length);
  });
});
