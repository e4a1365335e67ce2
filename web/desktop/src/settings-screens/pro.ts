// The hosted Pro account as the web UI sees it: the account summary, the thin wrappers around
// the native account commands, the sentences their failures become, the field checks of the
// account dialog and the holder the app root keeps.
//
// Passwords and e-mailed codes pass through these wrappers as arguments only: nothing here
// keeps, logs or reports them.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, invoke, isShellPresent } from "../bridge/bridge";

export interface ProDevice {
  credentialId: string;
  createdAt: string | null;
  lastUsedAt: string | null;
}

export interface ProAccountSummary {
  signedIn: boolean;
  accountId: string | null;
  email: string | null;
  emailIsPrivateRelay: boolean;
  configured: boolean;
  devices: ProDevice[];
  error: string | null;
  /**
   * The status request itself failed: the rest is the last summary the app knew, kept so the
   * hosted provider stays usable, and shown as "status unknown", never as signed in.
   */
  statusUnknown?: boolean;
}

export const SIGNED_OUT_SUMMARY: ProAccountSummary = Object.freeze({
  signedIn: false,
  accountId: null,
  email: null,
  emailIsPrivateRelay: false,
  configured: true,
  devices: Object.freeze([]) as unknown as ProDevice[],
  error: null,
});

export function signedOutSummary(): ProAccountSummary {
  return { ...SIGNED_OUT_SUMMARY, devices: [] };
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

function normalizeDevice(value: unknown): ProDevice | null {
  if (!value || typeof value !== "object") return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.credentialId !== "string") return null;
  return { credentialId: entry.credentialId, createdAt: textOrNull(entry.createdAt), lastUsedAt: textOrNull(entry.lastUsedAt) };
}

/** The summary of a native answer; anything that is not an object reads as signed out. */
export function normalizeAccountSummary(value: unknown): ProAccountSummary {
  if (!value || typeof value !== "object" || Array.isArray(value)) return signedOutSummary();
  const answer = value as Record<string, unknown>;
  const devices = Array.isArray(answer.devices) ? answer.devices.map(normalizeDevice).filter((d): d is ProDevice => d !== null) : [];
  return {
    signedIn: Boolean(answer.signedIn),
    accountId: textOrNull(answer.accountId),
    email: typeof answer.email === "string" && answer.email !== "" ? answer.email : null,
    emailIsPrivateRelay: Boolean(answer.emailIsPrivateRelay),
    configured: answer.configured !== false,
    devices,
    error: textOrNull(answer.error),
  };
}

/** The account facts every screen reads from a summary. */
export function accountFacts(summary: Partial<Pick<ProAccountSummary, "signedIn" | "configured" | "error" | "statusUnknown">>) {
  return {
    signedIn: Boolean(summary.signedIn),
    expired: summary.error === "UNAUTHENTICATED",
    configured: summary.configured !== false,
    // Either the status request failed, or the service could not confirm the stored credential.
    unknown: Boolean(summary.statusUnknown) || summary.error === "NETWORK",
  };
}

// ----- failure texts ----------------------------------------------------------------

/** A failure's own text when it is a non-blank text, else its message, else the fallback. */
export function errorText(failure: unknown, fallback: string): string {
  if (typeof failure === "string") return failure.trim() !== "" ? failure : fallback;
  return failureText(failure) || fallback;
}

const AUTH_PREFIX = "PRO_AUTH: ";

/** The sentence an account command's failure is shown as. */
export function accountErrorText(failure: unknown): string {
  const text = errorText(failure, "");
  if (text.startsWith(AUTH_PREFIX)) return text.slice(AUTH_PREFIX.length);
  if (text.includes("PRO_NOT_CONFIGURED")) return "This build has no Pro server configured.";
  return text || "Could not sign in.";
}

// ----- command wrappers -------------------------------------------------------------

const STATUS_COMMAND_MISSING = "Command ai_pro_account_status not found";
const NEEDS_DESKTOP_SIGN_IN = "Signing in to Pro needs the desktop app.";
const NEEDS_DESKTOP_RESET = "Resetting a password needs the desktop app.";

async function accountCall(command: string, args: Record<string, unknown> | undefined, outside: string): Promise<ProAccountSummary> {
  if (!isShellPresent()) throw new Error(outside);
  try {
    return normalizeAccountSummary(await invoke(command, args));
  } catch (failure) {
    throw new Error(accountErrorText(failure));
  }
}

const credentialsCall = (command: string, email: string, password: string) =>
  accountCall(command, { email: email.trim(), password }, NEEDS_DESKTOP_SIGN_IN);

/**
 * The account summary from the native side. Never fails: when the request fails, the last known
 * summary comes back flagged as not confirmed.
 */
export async function fetchAccountStatus(lastKnown: ProAccountSummary = SIGNED_OUT_SUMMARY): Promise<ProAccountSummary> {
  if (!isShellPresent()) return signedOutSummary();
  try {
    return normalizeAccountSummary(await invoke("ai_pro_account_status"));
  } catch (failure) {
    // A shell built without the hosted client has no account to ask about.
    if (failureText(failure) === STATUS_COMMAND_MISSING) return { ...signedOutSummary(), configured: false };
    return { ...lastKnown, devices: [...lastKnown.devices], statusUnknown: true };
  }
}

export const signUpToPro = (email: string, password: string) => credentialsCall("ai_pro_sign_up", email, password);

export const signInToPro = (email: string, password: string) => credentialsCall("ai_pro_sign_in", email, password);

export const signInWithBrowser = () => accountCall("ai_pro_sign_in_with_apple", undefined, NEEDS_DESKTOP_SIGN_IN);

export const verifyEmailCode = (email: string, code: string) =>
  accountCall("ai_pro_verify_email_code", { email: email.trim(), code }, NEEDS_DESKTOP_SIGN_IN);

export const resetPassword = (email: string, code: string, password: string) =>
  accountCall("ai_pro_reset_password", { email: email.trim(), code, password }, NEEDS_DESKTOP_SIGN_IN);

export async function sendPasswordReset(email: string): Promise<void> {
  if (!isShellPresent()) throw new Error(NEEDS_DESKTOP_RESET);
  try {
    await invoke("ai_pro_send_password_reset", { email: email.trim() });
  } catch (failure) {
    throw new Error(accountErrorText(failure));
  }
}

export async function cancelBrowserSignIn(): Promise<void> {
  if (!isShellPresent()) return;
  try {
    await invoke("ai_pro_cancel_sign_in");
  } catch {
    // Nothing to cancel, or the sign-in already ended: either way it is over.
  }
}

export async function signOutOfPro(): Promise<void> {
  if (!isShellPresent()) return;
  try {
    await invoke("ai_pro_sign_out");
  } catch (failure) {
    throw new Error(errorText(failure, "The app could not sign out of Pro."));
  }
}

// ----- field checks -----------------------------------------------------------------

export type AccountMode = "signUp" | "signIn";

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function emailProblem(email: string): string | null {
  const trimmed = email.trim();
  if (trimmed === "") return "Enter your email address.";
  if (!EMAIL_SHAPE.test(trimmed)) return "That does not look like an email address.";
  return null;
}

export function passwordProblem(password: string, mode: AccountMode): string | null {
  if (password === "") return mode === "signUp" ? "Choose a password." : "Enter your password.";
  if (mode === "signUp" && password.length < 8) return "Use at least 8 characters.";
  return null;
}

export function codeProblem(code: string): string | null {
  const digits = code.replace(/[\s-]/g, "");
  if (digits === "") return "Enter the code from the email.";
  if (!/^\d{6,10}$/.test(digits)) return "The code is the 6-digit number in the email.";
  return null;
}

// ----- the app root's holder --------------------------------------------------------

/** The account operations the account screens are given. */
export interface ProOperations {
  onProSignUp: (email: string, password: string) => Promise<ProAccountSummary>;
  onProSignIn: (email: string, password: string) => Promise<ProAccountSummary>;
  onProVerifyEmailCode: (email: string, code: string) => Promise<ProAccountSummary>;
  onProResetPassword: (email: string, code: string, password: string) => Promise<ProAccountSummary>;
  onProSignInWithApple: () => Promise<ProAccountSummary>;
  onProPasswordReset: (email: string) => Promise<void>;
  onProCancelSignIn: () => Promise<void>;
  onProSignOut: () => Promise<void>;
}

export interface ProAccount extends ProOperations {
  proSummary: ProAccountSummary;
  refreshProAccount: () => Promise<ProAccountSummary>;
}

export const PRO_COMMANDS = {
  fetchAccountStatus,
  signUpToPro,
  signInToPro,
  verifyEmailCode,
  resetPassword,
  signInWithBrowser,
  sendPasswordReset,
  cancelBrowserSignIn,
  signOutOfPro,
};

/**
 * The account summary of the app root. It asks for the status once when created and again on
 * every refresh; each account operation that succeeds refreshes it before it answers, so the
 * screens show the summary that followed the last successful operation.
 */
export function useProAccount(commands: typeof PRO_COMMANDS = PRO_COMMANDS): ProAccount {
  const [proSummary, setProSummary] = useState<ProAccountSummary>(signedOutSummary);
  const alive = useRef(true);
  const known = useRef(proSummary);

  const store = useCallback((summary: ProAccountSummary) => {
    if (!alive.current) return;
    // A summary that could not be confirmed keeps the last one that was, so "last known" stays true.
    if (!summary.statusUnknown) known.current = summary;
    setProSummary(summary);
  }, []);

  const refreshProAccount = useCallback(async () => {
    const summary = await commands.fetchAccountStatus(known.current);
    store(summary);
    return summary;
  }, [commands, store]);

  useEffect(() => {
    alive.current = true;
    void refreshProAccount();
    return () => {
      alive.current = false;
    };
  }, [refreshProAccount]);

  const refreshing =
    <A extends unknown[], R>(operation: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const answer = await operation(...args);
      await refreshProAccount();
      return answer;
    };

  return {
    proSummary,
    refreshProAccount,
    onProSignUp: refreshing(commands.signUpToPro),
    onProSignIn: refreshing(commands.signInToPro),
    onProVerifyEmailCode: refreshing(commands.verifyEmailCode),
    onProResetPassword: refreshing(commands.resetPassword),
    onProSignInWithApple: refreshing(commands.signInWithBrowser),
    onProSignOut: refreshing(commands.signOutOfPro),
    onProPasswordReset: commands.sendPasswordReset,
    onProCancelSignIn: commands.cancelBrowserSignIn,
  };
}
