// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { aiChoiceFor, exampleTaskInputs, providerForChoice } from "./examples";
import { WelcomeDialog, type WelcomeDialogProps } from "./WelcomeDialog";

function props(overrides: Partial<WelcomeDialogProps> = {}): WelcomeDialogProps {
  return {
    vault: { kind: "desktop", path: "/home/user/Documents/Priomark AI Dedu" },
    vaultDescription: "",
    defaultVaultPath: "/home/user/Documents/Priomark AI Dedu",
    firstRun: true,
    aiProvider: "none",
    onClose: vi.fn(),
    onUseDefaultVault: vi.fn(async () => true),
    onConnectVault: vi.fn(async () => false),
    onAddExampleTasks: vi.fn(async () => 4),
    onChooseProvider: vi.fn(),
    onUseApp: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenPro: vi.fn(),
    ...overrides,
  };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("example tasks and AI choices", () => {
  it("dates the rent tomorrow and the dry cleaning today, across a year end", () => {
    expect(exampleTaskInputs("2024-12-31").map((input) => [input.quadrant, input.title, input.due, input.originalText, input.source])).toEqual([
      [1, "Pay rent", "2025-01-01", "Pay rent tomorrow", "manual"],
      [2, "Book my annual checkup", "", "Book my annual checkup", "manual"],
      [3, "Pick up the dry cleaning", "2024-12-31", "Pick up the dry cleaning today", "manual"],
      [4, "Reorganize my phone's home screen", "", "Reorganize my phone's home screen", "manual"],
    ]);
  });

  it.each([
    ["anthropic", "cloud", "anthropic"],
    ["none", "none", "none"],
    ["local", "local", "local"],
    ["pro", "pro", "pro"],
    ["mystery", "none", "none"],
  ])("maps the provider %s to %s", (provider, choice, kept) => {
    expect(aiChoiceFor(provider)).toBe(choice);
    expect(providerForChoice(aiChoiceFor(provider), provider)).toBe(kept);
  });

  it("stores the first key provider for a key choice without one", () => {
    expect(providerForChoice("cloud", "none")).toBe("gemini");
  });
});

describe("WelcomeDialog", { timeout: 20_000 }, () => {
  it("keeps Next disabled until a folder is connected and explains a failed folder choice", async () => {
    const { rerender } = render(<WelcomeDialog {...props({ vault: null })} />);
    expect(button("Next").disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    await act(async () => fireEvent.click(button("Choose folder")));
    expect(screen.getByRole("alert").textContent).toBe("The task folder was not set up. Try the default folder again, or choose another.");
    rerender(<WelcomeDialog {...props()} />);
    expect(button("Next").disabled).toBe(false);
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toBe("Step 1 of 3");
  });

  it("adds the examples once, moves on, and offers trying again after a failure", async () => {
    const onAddExampleTasks = vi.fn().mockResolvedValueOnce(0).mockResolvedValueOnce(4);
    render(<WelcomeDialog {...props({ onAddExampleTasks })} />);
    fireEvent.click(button("Next"));
    await act(async () => fireEvent.click(button("Add 4 example tasks")));
    expect(screen.getByRole("alert").textContent).toBe("The example tasks were not added. Try again, or continue without them.");
    await act(async () => fireEvent.click(button("Add 4 example tasks")));
    expect(onAddExampleTasks).toHaveBeenCalledTimes(2);
    expect(screen.queryAllByText("Want AI to sort for you?")).toHaveLength(1);
    expect(screen.queryAllByText("4 example tasks are in your Matrix. Edit, move or delete them like any other task.")).toHaveLength(1);
    fireEvent.click(button("Back"));
    expect(screen.queryByRole("button", { name: "Add 4 example tasks" })).toBeNull();
  });

  it("keeps a key provider already set and opens the AI settings", () => {
    const p = props({ aiProvider: "anthropic" });
    render(<WelcomeDialog {...p} />);
    fireEvent.click(button("Next"));
    fireEvent.click(button("Continue without adding"));
    fireEvent.click(button("Add API key"));
    expect(p.onChooseProvider).not.toHaveBeenCalled();
    expect(p.onOpenSettings).toHaveBeenCalled();
  });

  it("moves the choice with the arrow keys, wrapping, and Start ends with none", () => {
    const p = props({ aiProvider: "pro" });
    render(<WelcomeDialog {...p} />);
    fireEvent.click(button("Next"));
    fireEvent.click(button("Continue without adding"));
    const first = screen.getByRole("radio", { name: "Priomark Pro" });
    expect(first.getAttribute("aria-checked")).toBe("true");
    fireEvent.keyDown(first, { key: "ArrowLeft" });
    const last = screen.getByRole("radio", { name: "Not now" });
    expect(last.getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(last);
    fireEvent.click(button("Start"));
    expect(p.onChooseProvider).toHaveBeenCalledWith("none");
    expect(p.onUseApp).toHaveBeenCalled();
  });

  it("from the settings offers no Skip and can be closed", () => {
    const p = props({ firstRun: false });
    render(<WelcomeDialog {...p} />);
    expect(screen.queryByRole("button", { name: "Skip" })).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(p.onClose).toHaveBeenCalled();
  });
});

describe("WelcomeDialog in a build without the hosted service", () => {
  it("shows the Pro card as not part of this build, never selects it and leads to the providers there are", () => {
    const p = props({ aiProvider: "pro", proConfigured: false });
    render(<WelcomeDialog {...p} />);
    fireEvent.click(button("Next"));
    fireEvent.click(button("Continue without adding"));
    const pro = screen.getByRole("radio", { name: "Priomark Pro" }) as HTMLButtonElement;
    expect(pro.disabled).toBe(true);
    expect(pro.getAttribute("aria-checked")).toBe("false");
    expect(pro.textContent).toContain("Not part of this build. Choose your own API key or Local AI instead.");
    fireEvent.click(pro);
    expect(screen.queryByRole("button", { name: "Set Up Pro" })).toBeNull();
    const notNow = screen.getByRole("radio", { name: "Not now" });
    expect(notNow.getAttribute("aria-checked")).toBe("true");
    // The arrow keys skip the card this build cannot offer.
    fireEvent.keyDown(notNow, { key: "ArrowRight" });
    expect(screen.getByRole("radio", { name: "Your own API key" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(button("Add API key"));
    expect(p.onChooseProvider).toHaveBeenCalledWith("gemini");
    expect(p.onOpenSettings).toHaveBeenCalled();
    expect(p.onOpenPro).not.toHaveBeenCalled();
  });
});
