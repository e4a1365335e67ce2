// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import {
  accountErrorText,
  cancelBrowserSignIn,
  codeProblem,
  emailProblem,
  errorText,
  fetchAccountStatus,
  normalizeAccountSummary,
  passwordProblem,
  resetPassword,
  sendPasswordReset,
  signInToPro,
  signInWithBrowser,
  signOutOfPro,
  signUpToPro,
  verifyEmailCode,
  type ProAccountSummary,
} from "./pro";

let fake: FakeBridge;
beforeEach(() => {
  fake = new FakeBridge();
  installBridge(fake);
});
afterEach(() => installBridge(undefined));

describe("field checks", () => {
  it.each([
    ["email", "", "Enter your email address."],
    ["email", "   ", "Enter your email address."],
    ["email", "ann@example", "That does not look like an email address."],
    ["email", "ann example@mail.com", "That does not look like an email address."],
    ["email", "@mail.com", "That does not look like an email address."],
    ["email", "  ann@mail.com  ", null],
    ["signUp password", "", "Choose a password."],
    ["signUp password", "1234567", "Use at least 8 characters."],
    ["signUp password", "        ", null],
    ["signUp password", "12345678", null],
    ["signIn password", "", "Enter your password."],
    ["signIn password", "x", null],
    ["code", "", "Enter the code from the email."],
    ["code", " - ", "Enter the code from the email."],
    ["code", "12345", "The code is the 6-digit number in the email."],
    ["code", "12345678901", "The code is the 6-digit number in the email."],
    ["code", "12a456", "The code is the 6-digit number in the email."],
    ["code", "123 456", null],
    ["code", "123-456", null],
    ["code", "1234567890", null],
  ])("%s %j → %j", (field, value, problem) => {
    const check = {
      email: () => emailProblem(value),
      "signUp password": () => passwordProblem(value, "signUp"),
      "signIn password": () => passwordProblem(value, "signIn"),
      code: () => codeProblem(value),
    }[field]!;
    expect(check()).toBe(problem);
  });
});

describe("failure texts", () => {
  it.each([
    ["PRO_AUTH: Signups not allowed for this instance", "Signups not allowed for this instance"],
    ["PRO_NOT_CONFIGURED", "This build has no Pro server configured."],
    [new Error("PRO_NOT_CONFIGURED"), "This build has no Pro server configured."],
    ["Too many attempts. Wait a minute and try again.", "Too many attempts. Wait a minute and try again."],
    ["", "Could not sign in."],
    [{}, "Could not sign in."],
  ])("%j reads %j", (failure, text) => {
    expect(accountErrorText(failure)).toBe(text);
  });

  it("takes a text, else a message, else the fallback", () => {
    expect([errorText("own", "f"), errorText("  ", "f"), errorText(new Error("message"), "f"), errorText(42, "f")]).toEqual([
      "own",
      "f",
      "message",
      "f",
    ]);
  });
});

describe("account summary", () => {
  it("reads a native answer, keeping only well-formed devices", () => {
    const summary = normalizeAccountSummary({
      signedIn: 1,
      accountId: "acct-1",
      email: "",
      emailIsPrivateRelay: 0,
      configured: null,
      devices: [5, { name: "no id" }, { credentialId: "c1", createdAt: "2026-12-01", lastUsedAt: 7 }],
      error: 3,
    });
    expect(summary).toEqual({
      signedIn: true,
      accountId: "acct-1",
      email: null,
      emailIsPrivateRelay: false,
      configured: true,
      devices: [{ credentialId: "c1", createdAt: "2026-12-01", lastUsedAt: null }],
      error: null,
    });
  });

  it.each([null, "signed in", [true], 7])("reads %j as signed out", (answer) => {
    expect(normalizeAccountSummary(answer)).toMatchObject({ signedIn: false, configured: true, devices: [], error: null });
  });

  it("is unconfigured only when the answer says exactly false", () => {
    expect(normalizeAccountSummary({ configured: false }).configured).toBe(false);
    expect(normalizeAccountSummary({ configured: 0 }).configured).toBe(true);
  });

  it("keeps the last known summary, flagged, when the status request fails", async () => {
    const last: ProAccountSummary = { ...normalizeAccountSummary({ signedIn: true, email: "ann@mail.com" }) };
    fake.failNext("ai_pro_account_status", "read the keychain: locked");
    const summary = await fetchAccountStatus(last);
    expect(summary).toMatchObject({ signedIn: true, email: "ann@mail.com", statusUnknown: true });
    expect(last.statusUnknown).toBeUndefined();
  });

  it("reads a shell without the account command as a build without the service", async () => {
    expect(await fetchAccountStatus()).toMatchObject({ signedIn: false, configured: false });
    expect((await fetchAccountStatus()).statusUnknown).toBeUndefined();
  });
});

describe("account commands", () => {
  it("send the address trimmed and passwords and codes exactly as typed", async () => {
    const summary = { signedIn: true, email: "ann@mail.com", configured: true, devices: [] };
    for (const cmd of ["ai_pro_sign_up", "ai_pro_sign_in", "ai_pro_verify_email_code", "ai_pro_reset_password", "ai_pro_sign_in_with_apple"]) {
      fake.handle(cmd, () => summary);
    }
    fake.handle("ai_pro_send_password_reset", () => null);
    await signUpToPro(" ann@mail.com ", " pass word ");
    await signInToPro("ann@mail.com\t", "p");
    await verifyEmailCode(" ann@mail.com", "123 456");
    await resetPassword("ann@mail.com ", "123-456", " new pass ");
    await sendPasswordReset("  ann@mail.com");
    expect(await signInWithBrowser()).toMatchObject({ signedIn: true, email: "ann@mail.com" });
    expect(fake.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ["ai_pro_sign_up", { email: "ann@mail.com", password: " pass word " }],
      ["ai_pro_sign_in", { email: "ann@mail.com", password: "p" }],
      ["ai_pro_verify_email_code", { email: "ann@mail.com", code: "123 456" }],
      ["ai_pro_reset_password", { email: "ann@mail.com", code: "123-456", password: " new pass " }],
      ["ai_pro_send_password_reset", { email: "ann@mail.com" }],
      ["ai_pro_sign_in_with_apple", {}],
    ]);
  });

  it("fail with the sentence the user reads", async () => {
    fake.failNext("ai_pro_sign_in", "PRO_AUTH: Email rate limit exceeded");
    await expect(signInToPro("ann@mail.com", "p")).rejects.toThrow(/^Email rate limit exceeded$/);
    fake.failNext("ai_pro_sign_out", "");
    await expect(signOutOfPro()).rejects.toThrow(/^The app could not sign out of Pro\.$/);
    fake.failNext("ai_pro_cancel_sign_in", "nothing to cancel");
    await expect(cancelBrowserSignIn()).resolves.toBeUndefined();
  });

  it("outside the desktop shell say that they need the desktop app", async () => {
    installBridge(null);
    await expect(signUpToPro("ann@mail.com", "password1")).rejects.toThrow("Signing in to Pro needs the desktop app.");
    await expect(verifyEmailCode("ann@mail.com", "123456")).rejects.toThrow("Signing in to Pro needs the desktop app.");
    await expect(sendPasswordReset("ann@mail.com")).rejects.toThrow("Resetting a password needs the desktop app.");
    expect(await fetchAccountStatus()).toMatchObject({ signedIn: false, configured: true });
  });
});
