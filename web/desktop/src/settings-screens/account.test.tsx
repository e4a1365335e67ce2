// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { AccountDialog, AccountTab } from "./account";
import { normalizeAccountSummary, useProAccount, type ProAccountSummary } from "./pro";

const CONFIRM = "Check your inbox and confirm your email address, then sign in.";
const WRONG_CODE = "That code is wrong or has expired. Use the code in the newest email, or ask for a new one.";
const NO_MATCH = "That email and password do not match an account.";
const PASSWORD = "correct horse";

// A small stand-in for the native account commands, backed by one account.
class FakeAccount {
  summary: Record<string, unknown> = { signedIn: false, configured: true, devices: [] };
  constructor(readonly fake: FakeBridge) {
    const signIn = (email: string) => {
      this.summary = { signedIn: true, email, configured: true, devices: [{ credentialId: "this-computer" }], error: null };
      return this.summary;
    };
    const digits = (code: unknown) => String(code).replace(/[\s-]/g, "");
    fake
      .handle("ai_pro_account_status", () => this.summary)
      .handle("ai_pro_sign_up", () => {
        throw CONFIRM;
      })
      .handle("ai_pro_verify_email_code", (args) => {
        if (digits(args.code) !== "123456") throw WRONG_CODE;
        return signIn(String(args.email));
      })
      .handle("ai_pro_sign_in", (args) => {
        if (args.password !== PASSWORD) throw NO_MATCH;
        return signIn(String(args.email));
      })
      .handle("ai_pro_send_password_reset", () => null)
      .handle("ai_pro_reset_password", (args) => {
        if (digits(args.code) !== "123456") throw WRONG_CODE;
        return signIn(String(args.email));
      })
      .handle("ai_pro_sign_out", () => {
        this.summary = { signedIn: false, configured: true, devices: [] };
        return null;
      });
  }
}

let fake: FakeBridge;
let account: FakeAccount;
beforeEach(() => {
  fake = new FakeBridge();
  account = new FakeAccount(fake);
  installBridge(fake);
});
afterEach(() => {
  cleanup();
  installBridge(undefined);
  localStorage.clear();
});

// The app opens the dialog once the first status has come back; so does the harness.
function DialogHarness() {
  const pro = useProAccount();
  const [closed, setClosed] = useState(false);
  const [answered, setAnswered] = useState(false);
  useEffect(() => {
    void pro.refreshProAccount().then(() => setAnswered(true));
  }, []);
  if (closed) return <p>closed</p>;
  return answered ? <AccountDialog {...pro} onClose={() => setClosed(true)} /> : null;
}

async function openDialog(summary?: Record<string, unknown>) {
  if (summary) account.summary = summary;
  render(<DialogHarness />);
  await screen.findByRole("dialog");
}

const field = (name: RegExp | string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (name: RegExp | string, value: string) => fireEvent.change(field(name), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const heading = () => screen.getByRole("heading", { level: 3 }).textContent;
const statusLine = () => document.querySelector(".welcome-status[role=status]")?.textContent ?? null;
const problems = () => Array.from(document.querySelectorAll(".pro-field-problem")).map((p) => p.textContent);

describe("account dialog", () => {
  it("creates an account, confirms the address with the code and ends signed in", async () => {
    await openDialog();
    expect(heading()).toBe("Create your Pro account");

    press("Create Account");
    expect(problems()).toEqual(["Enter your email address.", "Choose a password."]);
    type("Email", "ann@example");
    type(/^Password/, "1234567");
    press("Create Account");
    expect(problems()).toEqual(["That does not look like an email address.", "Use at least 8 characters."]);
    expect(fake.callsOf("ai_pro_sign_up")).toEqual([]);

    type("Email", "  ann@mail.com ");
    type(/^Password/, PASSWORD);
    press("Create Account");
    await screen.findByText("Confirm your email address");
    expect(fake.callsOf("ai_pro_sign_up")).toEqual([{ email: "ann@mail.com", password: PASSWORD }]);
    expect(screen.getByText("ann@mail.com").tagName).toBe("STRONG");
    expect(statusLine()).toBeNull();

    type("Code from the email", "12345");
    press("Confirm");
    expect(problems()).toEqual(["The code is the 6-digit number in the email."]);
    type("Code from the email", "654 321");
    press("Confirm");
    await waitFor(() => expect(statusLine()).toBe(WRONG_CODE));
    expect(field("Code from the email").value).toBe("");
    expect(problems()).toEqual([]);
    type("Code from the email", "123-456");
    press("Confirm");
    await screen.findByText("Pro is on");
    expect(fake.callsOf("ai_pro_verify_email_code").at(-1)).toEqual({ email: "ann@mail.com", code: "123-456" });
    expect(screen.getByText(/^Signed in as ann@mail\.com\./)).not.toBeNull();
    press("Done");
    expect(screen.getByText("closed")).not.toBeNull();
  });

  it("signs in, showing the service's sentence on a refusal and emptying the password after every submit", async () => {
    await openDialog();
    press("Sign in");
    expect(heading()).toBe("Sign in to Pro");
    type("Email", "ann@mail.com");
    type(/^Password/, "wrong one");
    fireEvent.click(screen.getByRole("button", { name: "Show password" }));
    expect(field(/^Password/).type).toBe("text");
    press("Sign In");
    await waitFor(() => expect(statusLine()).toBe(NO_MATCH));
    expect(field(/^Password/).value).toBe("");
    expect(field(/^Password/).type).toBe("password");
    expect(field("Email").value).toBe("ann@mail.com");

    type(/^Password/, PASSWORD);
    press("Sign In");
    await screen.findByText("Pro is on");
    expect(document.body.textContent).not.toContain(PASSWORD);
    expect(JSON.stringify({ ...localStorage })).not.toContain(PASSWORD);
  });

  it("shows an account-service detail without its prefix and a missing server as a sentence", async () => {
    await openDialog();
    press("Sign in");
    type("Email", "ann@mail.com");
    for (const [failure, shown] of [
      ["PRO_AUTH: Email logins are disabled", "Email logins are disabled"],
      ["PRO_NOT_CONFIGURED", "This build has no Pro server configured."],
    ]) {
      fake.failNext("ai_pro_sign_in", failure);
      type(/^Password/, "x");
      press("Sign In");
      await waitFor(() => expect(statusLine()).toBe(shown));
    }
  });

  it("switching between sign-up and sign-in keeps the address and drops the password", async () => {
    await openDialog();
    type("Email", "ann@mail.com");
    type(/^Password/, "secret123");
    fireEvent.blur(field(/^Password/));
    press("Sign in");
    expect(field(/^Password/).value).toBe("");
    expect(field("Email").value).toBe("ann@mail.com");
    expect(problems()).toEqual([]);
    press("Create an account");
    expect(heading()).toBe("Create your Pro account");
  });

  it("resets a forgotten password with the e-mailed code", async () => {
    await openDialog();
    press("Sign in");
    press("Forgot password");
    expect(problems()).toEqual(["Enter your email address."]);
    expect(fake.callsOf("ai_pro_send_password_reset")).toEqual([]);

    type("Email", "ann@mail.com ");
    press("Forgot password");
    await screen.findByText("Choose a new password");
    expect(fake.callsOf("ai_pro_send_password_reset")).toEqual([{ email: "ann@mail.com" }]);
    press("Set Password");
    expect(problems()).toEqual(["Enter the code from the email.", "Choose a password."]);

    type("Code from the email", "111111");
    type(/^New password/, "new password");
    press("Set Password");
    await waitFor(() => expect(statusLine()).toBe(WRONG_CODE));
    expect([field("Code from the email").value, field(/^New password/).value]).toEqual(["", ""]);

    type("Code from the email", "123456");
    type(/^New password/, "new password");
    press("Set Password");
    await screen.findByText("Pro is on");
    expect(fake.callsOf("ai_pro_reset_password").at(-1)).toEqual({ email: "ann@mail.com", code: "123456", password: "new password" });
  });

  it("shows a failed reset request and goes back to sign in from the new-password view", async () => {
    await openDialog();
    press("Sign in");
    type("Email", "ann@mail.com");
    fake.failNext("ai_pro_send_password_reset", "");
    press("Forgot password");
    await waitFor(() => expect(statusLine()).toBe("Could not sign in."));
    press("Forgot password");
    await screen.findByText("Choose a new password");
    press("Back to sign in");
    expect(heading()).toBe("Sign in to Pro");
    expect(field("Email").value).toBe("ann@mail.com");
  });

  it("goes back from the code entry to a fresh sign-up form", async () => {
    await openDialog();
    type("Email", "ann@mail.com");
    type(/^Password/, PASSWORD);
    press("Create Account");
    await screen.findByText("Confirm your email address");
    type("Code from the email", "12");
    press("Use a different address");
    expect(heading()).toBe("Create your Pro account");
    expect([field("Email").value, field(/^Password/).value]).toEqual(["", ""]);
  });

  it("cancels a browser sign-in: first its own note, then the service client's answer", async () => {
    let fail: (text: string) => void = () => {};
    fake.handle("ai_pro_sign_in_with_apple", () => new Promise((_, reject) => (fail = reject)));
    fake.handle("ai_pro_cancel_sign_in", () => null);
    await openDialog();
    press("Continue with Apple");
    expect(statusLine()).toBe("Finish signing in with Apple in your browser, then come back.");
    expect((screen.getByRole("button", { name: "Working…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Sign in" }) as HTMLButtonElement).disabled).toBe(true);
    expect(field("Email").disabled).toBe(false);
    press("Cancel sign-in");
    await waitFor(() => expect(statusLine()).toBe("Apple sign-in cancelled."));
    expect(fake.callsOf("ai_pro_cancel_sign_in")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Continue with Apple" })).not.toBeNull();
    act(() => fail("Sign-in cancelled."));
    await waitFor(() => expect(statusLine()).toBe("Sign-in cancelled."));
    expect(heading()).toBe("Create your Pro account");
  });

  it("ends a browser sign-in signed in", async () => {
    fake.handle("ai_pro_sign_in_with_apple", () => (account.summary = { signedIn: true, email: "x@privaterelay.example", emailIsPrivateRelay: true }));
    await openDialog();
    press("Continue with Apple");
    await screen.findByText("Pro is on");
    expect(document.querySelector(".welcome-status.is-warning")?.textContent).toMatch(/^Apple hid your e-mail address/);
  });

  it.each([
    ["expired", { signedIn: true, email: "ann@mail.com", error: "UNAUTHENTICATED" }, "Sign in to Pro", /^This computer was signed out/],
    ["status unknown", { signedIn: true, email: "ann@mail.com", error: "NETWORK" }, "Sign in to Pro", /^The Pro service could not be reached/],
    ["signed in", { signedIn: true, email: "ann@mail.com" }, "Pro is on", null],
    ["signed out", { signedIn: false }, "Create your Pro account", null],
  ])("opens %s on the right view", async (_, summary, title, warning) => {
    await openDialog({ configured: true, ...summary });
    expect(heading()).toBe(title);
    const line = document.querySelector(".welcome-status.is-warning")?.textContent ?? null;
    if (warning) expect(line).toMatch(warning);
    else expect(line).toBeNull();
  });

  it("in a build without the service only says so", async () => {
    await openDialog({ signedIn: false, configured: false });
    expect(heading()).toBe("Pro is not available in this build");
    const panel = document.querySelector(".welcome-panel") as HTMLElement;
    expect(within(panel).getAllByRole("button").map((b) => b.textContent)).toEqual(["Close"]);
    expect(document.querySelector("form, input")).toBeNull();
  });

  it("draws the service's texts as text", async () => {
    await openDialog();
    fake.failNext("ai_pro_sign_up", "PRO_AUTH: <img src=x onerror=alert(1)>");
    type("Email", "<b>ann</b>@mail.com");
    type(/^Password/, PASSWORD);
    press("Create Account");
    await waitFor(() => expect(statusLine()).toBe("<img src=x onerror=alert(1)>"));
    expect(document.querySelector("img, b")).toBeNull();
  });
});

// ----- Account tab ------------------------------------------------------------------

function TabHarness({ initial }: { initial: Record<string, unknown> }) {
  account.summary = initial;
  const pro = useProAccount();
  const [note, setNote] = useState("");
  const [opened, setOpened] = useState(0);
  return (
    <>
      <AccountTab
        proSummary={pro.proSummary}
        note={note}
        onNote={setNote}
        onOpenPro={() => setOpened((n) => n + 1)}
        onRefreshProAccount={pro.refreshProAccount}
        onProSignOut={pro.onProSignOut}
      />
      <output>opened {opened}</output>
    </>
  );
}

const rowTexts = () =>
  Array.from(document.querySelectorAll(".settings-row")).map((row) => ({
    label: row.querySelector(".settings-row-label")?.textContent,
    description: row.querySelector(".settings-row-description")?.textContent ?? null,
  }));
const buttons = () => screen.queryAllByRole("button").map((b) => b.textContent);

describe("Account tab", () => {
  it.each([
    [
      "signed in on one computer",
      { signedIn: true, email: "ann@mail.com", devices: [{ credentialId: "a" }] },
      [{ label: "Signed in as ann@mail.com.", description: "One signed-in computer. Pro allows three." }],
      ["Sign Out", "Refresh"],
    ],
    [
      "signed in on two, address unknown",
      { signedIn: true, devices: [{ credentialId: "a" }, { credentialId: "b" }] },
      [{ label: "Signed in.", description: "2 signed-in computers. Pro allows three." }],
      ["Sign Out", "Refresh"],
    ],
    ["signed in, no device list", { signedIn: true, email: "ann@mail.com" }, [{ label: "Signed in as ann@mail.com.", description: null }], ["Sign Out", "Refresh"]],
    [
      "signed out",
      { signedIn: false },
      [{ label: "Pro runs the classifier on the Priomark AI server. Nothing to install, no API key.", description: null }],
      ["Set Up Pro"],
    ],
    [
      "expired",
      { signedIn: true, email: "ann@mail.com", error: "UNAUTHENTICATED" },
      [{ label: "Signed in as ann@mail.com.", description: null }],
      ["Sign Out", "Sign In Again", "Refresh"],
    ],
    [
      "status unknown, last signed in",
      { signedIn: true, email: "ann@mail.com", error: "NETWORK" },
      [{ label: "Pro status unknown: the Pro service could not be reached.", description: "Last known: signed in as ann@mail.com." }],
      ["Sign Out", "Refresh"],
    ],
    [
      "unconfigured",
      { signedIn: false, configured: false },
      [
        {
          label:
            "Pro is not available in this build. Everything else works: pick Local AI or a cloud provider on the AI tab, or keep adding tasks by hand.",
          description: null,
        },
      ],
      [],
    ],
  ])("%s", async (_, summary, rows, actions) => {
    render(<TabHarness initial={{ configured: true, ...summary }} />);
    await waitFor(() => expect(rowTexts()).toEqual(rows));
    expect(buttons()).toEqual(actions);
  });

  it("warns when expired or when Apple hid the address", async () => {
    render(<TabHarness initial={{ signedIn: true, email: "x@relay.example", emailIsPrivateRelay: true, error: "UNAUTHENTICATED" }} />);
    await waitFor(() => expect(document.querySelectorAll(".settings-note.is-warning")).toHaveLength(2));
    expect(Array.from(document.querySelectorAll(".settings-note.is-warning")).map((n) => n.textContent?.slice(0, 30))).toEqual([
      "This computer was signed out, ",
      "Apple hid your e-mail address ",
    ]);
    press("Sign In Again");
    expect(screen.getByText("opened 1")).not.toBeNull();
  });

  it("signs out, says so and then shows the signed-out row", async () => {
    render(<TabHarness initial={{ signedIn: true, email: "ann@mail.com" }} />);
    await screen.findByText("Signed in as ann@mail.com.");
    press("Sign Out");
    await screen.findByText("Signed out of Pro on this computer.");
    const setUp = (await screen.findByRole("button", { name: "Set Up Pro" })) as HTMLButtonElement;
    expect(setUp.disabled).toBe(false);
    expect(fake.calls.map((c) => c.cmd).slice(-2)).toEqual(["ai_pro_sign_out", "ai_pro_account_status"]);
  });

  it("reports a failed sign-out and stays signed in", async () => {
    render(<TabHarness initial={{ signedIn: true, email: "ann@mail.com" }} />);
    await screen.findByText("Signed in as ann@mail.com.");
    fake.failNext("ai_pro_sign_out", "remove the Pro credential: keychain locked");
    press("Sign Out");
    await screen.findByText("remove the Pro credential: keychain locked");
    expect(screen.getByText("Signed in as ann@mail.com.")).not.toBeNull();
  });

  it("refreshes to a failed status as unknown, never as signed in, keeping the last summary", async () => {
    render(<TabHarness initial={{ signedIn: true, email: "ann@mail.com", devices: [{ credentialId: "a" }] }} />);
    await screen.findByText("Signed in as ann@mail.com.");
    const release = fake.hold("ai_pro_account_status");
    fake.failNext("ai_pro_account_status", "read the keychain: locked");
    press("Refresh");
    expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Sign Out" }) as HTMLButtonElement).disabled).toBe(true);
    release();
    await screen.findByText("Pro status unknown: the Pro service could not be reached.");
    expect(rowTexts()).toEqual([
      { label: "Pro status unknown: the Pro service could not be reached.", description: "Last known: signed in as ann@mail.com." },
    ]);
    expect(screen.queryByText(/^Signed in/)).toBeNull();
    expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the account holder", () => {
  it("refreshes the summary after each account operation that succeeds, before it answers", async () => {
    let pro: ReturnType<typeof useProAccount> | null = null;
    function Probe() {
      pro = useProAccount();
      return null;
    }
    render(<Probe />);
    await waitFor(() => expect(fake.callsOf("ai_pro_account_status")).toHaveLength(1));
    let answer: ProAccountSummary | null = null;
    await act(async () => {
      answer = await pro!.onProSignIn("ann@mail.com", PASSWORD);
    });
    expect(answer).toMatchObject({ signedIn: true });
    expect(pro!.proSummary).toEqual(normalizeAccountSummary(account.summary));
    expect(fake.calls.map((c) => c.cmd)).toEqual(["ai_pro_account_status", "ai_pro_sign_in", "ai_pro_account_status"]);
    await act(async () => {
      await pro!.onProPasswordReset("ann@mail.com");
      await expect(pro!.onProSignIn("ann@mail.com", "wrong")).rejects.toThrow(NO_MATCH);
    });
    expect(fake.calls.map((c) => c.cmd).slice(3)).toEqual(["ai_pro_send_password_reset", "ai_pro_sign_in"]);
  });
});
