// The hosted Pro account through the account screens of the real app, against a fake hosted
// service on loopback (the app is a test build, which reads its endpoints from
// PMK_PRO_CONFIG_PATH): create an account, confirm it with the e-mailed code, see this computer
// on the Account tab, sort a capture through the hosted provider and sign out. Each step leaves
// a screenshot in build/artifacts, and the password reaches no log line.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Board, defaultVaultOpened } from "./board";
import { Driver, KEY, makeHome, readLog, removeHome, stopKeyring, unlockKeyring, waitFor, type AppHome, type Session } from "./harness";
import { EMAIL_CODE, FakeProService } from "./pro-service";

const EMAIL = "ann@example.com";
const PASSWORD = "e2e horse battery";
const SHOT = "pro-hosted";

describe("the hosted Pro account", () => {
  let home: AppHome;
  let keyring: number | undefined;
  let driver: Driver;
  let app: Session;
  let board: Board;
  const service = new FakeProService();

  beforeAll(async () => {
    home = makeHome();
    // The device credential lives in the keychain.
    keyring = await unlockKeyring(home);
    await service.start();
    home.env.PMK_PRO_CONFIG_PATH = service.writeConfig(home.root);
    driver = await Driver.start(home);
    app = await driver.launch();
    board = new Board(app, await defaultVaultOpened(app));
  });

  afterAll(async () => {
    await app?.end();
    await driver?.stop();
    await service.stop();
    await stopKeyring(home, keyring);
    removeHome(home);
  });

  const textOf = (css: string) => app.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? "";`, [css]);
  const press = async (css: string, text: string) => app.click(await app.findByText(css, text));
  const typeInto = async (label: string, text: string) => {
    const field = await app.executeForElement(
      `const label = [...document.querySelectorAll(".modal-layer label")].find((l) => l.textContent === arguments[0]);
       return label ? document.getElementById(label.htmlFor) : null;`,
      [label],
    );
    expect(field).not.toBeNull();
    await app.sendKeys(field!, text);
  };

  it("creates an account from the AI settings and confirms it with the e-mailed code", async () => {
    await app.click(await app.find(".settingsBtn"));
    await press('[role="tab"]', "AI");
    await app.click(await app.find(".settings-tabpanel .dropdown-select-trigger"));
    await press('[role="option"]', "Priomark Pro");
    await waitFor("the Pro description", async () => (await textOf(".settings-row-description")) === "Pro needs an account. Nothing to install and no key to paste.");
    await press(".settings-block-actions button", "Set Up Pro");
    await app.findByText(".welcome-intro h3", "Create your Pro account");
    await typeInto("Email", EMAIL);
    await typeInto("Password", PASSWORD);
    await app.settledScreenshot(`${SHOT}-1-sign-up.png`);
    await press(".pro-account-form button", "Create Account");

    await app.findByText(".welcome-intro h3", "Confirm your email address");
    expect(await textOf(".welcome-panel-body strong")).toBe(EMAIL);
    await app.settledScreenshot(`${SHOT}-2-code.png`);
    await typeInto("Code from the email", EMAIL_CODE.slice(0, 3) + " " + EMAIL_CODE.slice(3));
    await press(".pro-account-form button", "Confirm");

    await app.findByText(".welcome-intro h3", "Pro is on");
    expect(await textOf(".welcome-panel-body p")).toBe(
      `Signed in as ${EMAIL}. The AI sidebar now sorts through the Priomark AI server on every computer you sign in on.`,
    );
    expect(service.devices.size).toBe(1);
    await app.settledScreenshot(`${SHOT}-3-signed-in.png`);
  });

  it("lists this computer on the Account tab", async () => {
    await press(".welcome-action-row button", "Done");
    await waitFor("the Account tab", async () => (await textOf('[role="tab"][aria-selected="true"]')) === "Account");
    await waitFor("the signed-in row", async () => (await textOf(".settings-row-label")) === `Signed in as ${EMAIL}.`);
    expect(await textOf(".settings-row-description")).toBe("One signed-in computer. Pro allows three.");
    await app.settledScreenshot(`${SHOT}-4-account-tab.png`);
    await app.pressKeys(KEY.Escape);
    await app.waitForNone(".modal-layer");
  });

  it("sorts a capture through the hosted service", async () => {
    await app.click(await app.find(".aiToggleBtn"));
    await waitFor("the mode card", async () => (await textOf(".mode-card")) === "Priomark Pro modeHosted classification enabled");
    await app.sendKeys(await app.find("#ai-input"), "renew the passport before summer");
    await app.settledScreenshot(`${SHOT}-5-capture.png`);
    await press(".classify-btn", "Classify tasks");
    await app.findByText(".modal-layer h2", "Review AI Tasks", 30000);
    await app.settledScreenshot(`${SHOT}-6-review.png`);
    await press(".modal-layer button", "Add 1 task");
    await app.waitForNone(".modal-layer");
    await board.rowOf("Renew the passport");
    expect(service.requestsTo("/gw/v1/classify")).toHaveLength(1);
    await app.settledScreenshot(`${SHOT}-7-added.png`);
  });

  it("signs out from the Account tab", async () => {
    await app.click(await app.find(".settingsBtn"));
    await press('[role="tab"]', "Account");
    await press(".settings-tabpanel button", "Sign Out");
    await app.findByText(".settings-note", "Signed out of Pro on this computer.");
    await app.findByText(".settings-tabpanel button", "Set Up Pro");
    expect(service.revoked).toHaveLength(1);
    expect(service.devices.size).toBe(0);
    await app.settledScreenshot(`${SHOT}-8-signed-out.png`);
    for (const line of readLog(home)) expect(line).not.toContain(PASSWORD);
  });
});
