// A build without the hosted Pro service: the welcome tour, the AI settings and the AI sidebar
// each say that Pro is not part of this build and lead to the providers that are, so a user who
// picks Pro is never left at a dead end. Screenshots of each step land in build/artifacts.
import { describe, expect, it } from "vitest";
import { appForThisFile, KEY, waitFor } from "./harness";

const running = appForThisFile();

const SHOT = "pro-default";

async function textOf(css: string): Promise<string> {
  return running.app.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? "";`, [css]);
}

async function press(css: string, text: string) {
  await running.app.click(await running.app.findByText(css, text));
}

describe("Pro in a build without the hosted service", () => {
  it("the welcome tour shows the Pro card as not in this build and ends with another choice", async () => {
    const { app } = running;
    // The harness passed the first-run tour; the settings open it again.
    await app.click(await app.find(".settingsBtn"));
    await press('[role="tab"]', "About");
    await press(".settings-tabpanel button", "Show");
    await app.findByText(".modal-layer h2", "Welcome to Priomark AI");
    await press(".modal-layer button", "Next");
    await press(".modal-layer button", "Continue without adding");
    const pro = await app.executeForElement(`return [...document.querySelectorAll('[role="radio"]')].find((r) => r.textContent.startsWith("Priomark Pro")) ?? null;`);
    expect(pro).not.toBeNull();
    const card = await app.execute<{ disabled: boolean; checked: string | null; text: string }>(
      `const card = arguments[0]; return { disabled: card.disabled, checked: card.getAttribute("aria-checked"), text: card.textContent };`,
      [pro],
    );
    expect(card).toEqual({
      disabled: true,
      checked: "false",
      text: "Priomark ProNothing to install and no key to paste.Not part of this build. Choose your own API key or Local AI instead.",
    });
    await app.settledScreenshot(`${SHOT}-1-tour-ai-step.png`);
    // The card this build cannot offer does not take the choice.
    await app.click(pro!);
    expect(await app.findAll(".modal-layer .welcome-footer button")).not.toHaveLength(0);
    expect(await app.execute<string[]>(`return [...document.querySelectorAll(".welcome-footer button")].map((b) => b.textContent);`)).not.toContain(
      "Set Up Pro",
    );
    await press(".modal-layer button", "Start");
    await app.waitForNone(".modal-layer");
    expect(await app.execute<string>(`return JSON.parse(localStorage.getItem("priomark-ai-next.appSettings")).aiProvider;`)).toBe("none");
  });

  it("choosing Pro in the AI settings says it is not in this build and offers no sign-in", async () => {
    const { app } = running;
    await app.click(await app.find(".settingsBtn"));
    await press('[role="tab"]', "AI");
    await app.click(await app.find(".settings-tabpanel .dropdown-select-trigger"));
    await press('[role="option"]', "Priomark Pro");
    await waitFor("the Pro description", async () =>
      (await textOf(".settings-row-description")) === "Pro is not available in this build. Choose Local AI or a cloud provider instead.",
    );
    expect(await app.findAll(".settings-block-actions button")).toHaveLength(0);
    await app.settledScreenshot(`${SHOT}-2-ai-settings.png`);
    await press('[role="tab"]', "Account");
    await waitFor("the Account tab's one row", async () =>
      (await textOf(".settings-row-label")).startsWith("Pro is not available in this build. Everything else works"),
    );
    expect(await app.findAll(".settings-tabpanel button")).toHaveLength(0);
    await app.settledScreenshot(`${SHOT}-3-account-tab.png`);
    await app.pressKeys(KEY.Escape);
    await app.waitForNone(".modal-layer");
  });

  it("the sidebar with Pro chosen leads to the AI settings, not to a sign-in", async () => {
    const { app } = running;
    await app.click(await app.find(".aiToggleBtn"));
    await waitFor("the mode card", async () => (await textOf(".mode-card")) === "Pro is not in this buildChoose Local AI or a cloud provider in Settings > AI.");
    // The sidebar's column grows from nothing; its text is only laid out once it has.
    await app.settled();
    const card = await app.find(".ai-setup-card");
    expect(await app.execute<string>(`return arguments[0].innerText;`, [card])).toBe(
      [
        "Set up AI another way",
        "This build has no Pro server behind it, so there is nothing to sign in to.",
        "A local model. Private and free. Needs LM Studio and a download of several gigabytes.",
        "A cloud key. Works at once. Your task text goes to that provider.",
        "Set up AI",
      ].join("\n"),
    );
    await app.settledScreenshot(`${SHOT}-4-sidebar.png`);
    await press(".ai-setup-card button", "Set up AI");
    await waitFor("the AI tab", async () => (await textOf('[role="tab"][aria-selected="true"]')) === "AI");
    expect(await app.findAll(".modal-layer .pro-account-form")).toHaveLength(0);
    await app.settledScreenshot(`${SHOT}-5-settings-from-sidebar.png`);
  });
});
