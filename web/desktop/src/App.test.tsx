// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "./App";
import { useControllerHarness } from "./controller/test-harness";

const h = useControllerHarness();

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

async function showApp(summary: Record<string, unknown>, aiProvider = "pro") {
  h.fake.handle("ai_pro_account_status", () => summary);
  const controller = await h.started();
  controller.settings.updateAppSettings({ aiProvider: aiProvider as never });
  render(<App controller={controller} />);
  await settle();
  return controller;
}

const dialog = () => screen.getByRole("dialog");
const selectedTab = () => within(dialog()).getByRole("tab", { selected: true }).textContent;

// The first render loads the whole window, which takes a while on a busy machine.
describe("the hosted account in the window", { timeout: 20_000 }, () => {
  it("closing the account dialog opened from the settings returns to their Account tab", async () => {
    const controller = await showApp({ signedIn: false, configured: true });
    act(() => controller.openModal({ type: "settings", tab: "billing" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Set Up Pro" }));
    expect(within(dialog()).getByRole("heading", { level: 3 }).textContent).toBe("Create your Pro account");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Close Priomark Pro" }));
    expect(selectedTab()).toBe("Account");
  });

  it.each([
    ["signed out", { signedIn: false, configured: true }, "Sign in to Pro", "dialog Priomark Pro"],
    ["not in this build", { signedIn: false, configured: false }, "Set up AI", "tab AI"],
  ])("the sidebar's setup card with Pro %s leads to the right place", async (_, summary, button, target) => {
    await showApp(summary);
    fireEvent.click(screen.getByRole("button", { name: "Toggle AI Classifier sidebar" }));
    const card = screen.getByRole("group", { name: "AI setup options" });
    fireEvent.click(within(card).getByRole("button", { name: button }));
    const title = within(dialog()).getByRole("heading", { level: 2 }).textContent;
    expect(target.startsWith("tab") ? `tab ${selectedTab()}` : `dialog ${title}`).toBe(target);
  });

  it("offers Classify through Pro once signed in, and the settings button opens the Account tab", async () => {
    await showApp({ signedIn: true, email: "ann@mail.com", configured: true });
    fireEvent.click(screen.getByRole("button", { name: "Toggle AI Classifier sidebar" }));
    expect(screen.queryByRole("group", { name: "AI setup options" })).toBeNull();
    expect(screen.getByRole("button", { name: "Classify tasks" })).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "AI settings" }));
    expect(selectedTab()).toBe("Account");
    expect(within(dialog()).getByText("Signed in as ann@mail.com.")).not.toBeNull();
  });
});
