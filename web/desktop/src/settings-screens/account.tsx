// The hosted Pro account screens: the account dialog (create an account, confirm the address
// with the e-mailed code, sign in, reset a forgotten password, sign in through the browser) and
// the settings' Account tab. The dialog's texts are fixed English; the tab's come from the
// catalog. Every text from the service (messages, addresses) is drawn as plain text.
//
// Passwords and codes live only in this dialog's state: they are emptied after every submit and
// whenever the form changes, and they go with the dialog when it closes.
import { useEffect, useId, useRef, useState, type FormEvent, type InputHTMLAttributes, type ReactNode } from "react";
import { failureText } from "../bridge/bridge";
import { useTranslator } from "../i18n/useTranslator";
import { WelcomePanel } from "../onboarding/blocks";
import { Modal } from "../ui/controls/Modal";
import { SettingsBlock, SettingsGroup, SettingsNote, SettingsRow } from "./layout";
import {
  accountFacts,
  codeProblem,
  emailProblem,
  errorText,
  passwordProblem,
  type AccountMode,
  type ProAccountSummary,
  type ProOperations,
} from "./pro";

const CONFIRM_SENTENCE = "Check your inbox and confirm your email address, then sign in.";
const SIGNED_OUT_ELSEWHERE =
  "This computer was signed out, either from another device or because the account changed. Sign in again to keep using Pro.";
const STATUS_UNKNOWN = "The Pro service could not be reached, so this computer's sign-in could not be checked. You can sign in again.";
const PRIVATE_RELAY =
  "Apple hid your e-mail address for this account, so it is separate from any account you made with your own address.";

/** The account dialog in a build without the hosted service: it says so and offers only Close. */
export function ProUnavailableDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal title="Priomark Pro" size="wide" onClose={onClose}>
      <WelcomePanel eyebrow="Unavailable" title="Pro is not available in this build">
        <p>
          Everything else works. Choose Local AI to run a model on this computer, or a cloud provider you already have a
          key for, in AI settings.
        </p>
        <div className="welcome-action-row">
          <ActionButton primary autoFocus onClick={onClose}>
            Close
          </ActionButton>
        </div>
      </WelcomePanel>
    </Modal>
  );
}

function ActionButton(props: { primary?: boolean; submit?: boolean; disabled?: boolean; autoFocus?: boolean; onClick?: () => void; children: ReactNode }) {
  const kind = props.primary ? "onboarding-action-primary btn primary" : "onboarding-action-secondary btn";
  return (
    <button
      type={props.submit ? "submit" : "button"}
      className={`onboarding-action-button ${kind}`}
      disabled={props.disabled}
      data-autofocus={props.autoFocus ? "true" : undefined}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

// A form's action row: its submit button, reading "Working…" while busy, and one other action.
function SubmitRow(props: { busy: boolean; submit: string; secondary: string | null; onSecondary: () => void }) {
  return (
    <div className="welcome-action-row">
      <ActionButton primary submit disabled={props.busy}>
        {props.busy ? "Working…" : props.submit}
      </ActionButton>
      {props.secondary ? (
        <ActionButton disabled={props.busy} onClick={props.onSecondary}>
          {props.secondary}
        </ActionButton>
      ) : null}
    </div>
  );
}

function LinkButton({ disabled, onClick, children }: { disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="pro-inline-link" disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

interface FieldProps {
  label: string;
  value: string;
  problem: string | null;
  onChange: (value: string) => void;
  onBlur: () => void;
}

function FieldProblem({ id, text }: { id: string; text: string | null }) {
  return text ? (
    <p id={id} className="pro-field-problem">
      {text}
    </p>
  ) : null;
}

// The e-mail and code fields: a labelled input whose problem shows under it once touched.
function TextField({ label, value, problem, onChange, onBlur, input }: FieldProps & { input: InputHTMLAttributes<HTMLInputElement> }) {
  const id = useId();
  return (
    <div className="pro-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        spellCheck={false}
        {...input}
        value={value}
        aria-invalid={problem ? true : undefined}
        aria-describedby={problem ? `${id}-problem` : undefined}
        onChange={(event) => onChange(event.target.value)}
        onBlur={onBlur}
      />
      <FieldProblem id={`${id}-problem`} text={problem} />
    </div>
  );
}

const EMAIL_INPUT: InputHTMLAttributes<HTMLInputElement> = { type: "email", autoComplete: "email", placeholder: "you@example.com" };
const CODE_INPUT: InputHTMLAttributes<HTMLInputElement> = {
  type: "text",
  inputMode: "numeric",
  autoComplete: "one-time-code",
  placeholder: "123456",
  maxLength: 14,
};

function PasswordField(props: FieldProps & { shown: boolean; onToggleShown: () => void; autoComplete: string; placeholder: string; rule: string | null }) {
  const id = useId();
  const note = props.problem ?? props.rule;
  return (
    <div className="pro-field">
      <label htmlFor={id}>{props.label}</label>
      <div className="pro-password-row">
        <input
          id={id}
          type={props.shown ? "text" : "password"}
          autoComplete={props.autoComplete}
          spellCheck={false}
          placeholder={props.placeholder}
          value={props.value}
          aria-invalid={props.problem ? true : undefined}
          aria-describedby={note ? `${id}-note` : undefined}
          onChange={(event) => props.onChange(event.target.value)}
          onBlur={props.onBlur}
        />
        <button
          type="button"
          className="pro-reveal-button"
          aria-label={props.shown ? "Hide password" : "Show password"}
          aria-pressed={props.shown}
          onClick={props.onToggleShown}
        >
          {props.shown ? "Hide" : "Show"}
        </button>
      </div>
      {props.problem ? (
        <FieldProblem id={`${id}-note`} text={props.problem} />
      ) : props.rule ? (
        <p id={`${id}-note`} className="welcome-note">
          {props.rule}
        </p>
      ) : null}
    </div>
  );
}

export interface AccountDialogProps extends Omit<ProOperations, "onProSignOut"> {
  proSummary: ProAccountSummary;
  onClose: () => void;
}

/** The account dialog. With no hosted service in this build it only says so. */
export function AccountDialog(props: AccountDialogProps) {
  if (!accountFacts(props.proSummary).configured) return <ProUnavailableDialog onClose={props.onClose} />;
  return <AccountForms {...props} />;
}

function AccountForms(props: AccountDialogProps) {
  const { proSummary, onClose } = props;
  const facts = accountFacts(proSummary);
  const lastSignedIn = facts.signedIn && facts.unknown;
  const [view, setView] = useState<"form" | "signedIn">(facts.signedIn && !facts.expired && !facts.unknown ? "signedIn" : "form");
  const [mode, setMode] = useState<AccountMode>(facts.expired || lastSignedIn ? "signIn" : "signUp");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [passwordShown, setPasswordShown] = useState(false);
  const [emailTouched, setEmailTouched] = useState(false);
  const [passwordTouched, setPasswordTouched] = useState(false);
  const [pendingEmail, setPendingEmail] = useState("");
  const [resetEmail, setResetEmail] = useState("");
  const [code, setCode] = useState("");
  const [codeTouched, setCodeTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [browserWaiting, setBrowserWaiting] = useState(false);
  // Each browser sign-in is numbered, so the end of an older one does not end a newer one.
  const browserAttempt = useRef(0);
  const busyNow = useRef(false);
  busyNow.current = busy;

  const forgetPassword = () => {
    setPassword("");
    setPasswordShown(false);
  };
  const forgetCode = () => {
    setCode("");
    setCodeTouched(false);
  };

  // Runs one submit: a second one while busy is ignored.
  const run = async (work: () => Promise<void>) => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setStatus("");
    try {
      await work();
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const switchMode = (next: AccountMode) => {
    setMode(next);
    forgetPassword();
    setPasswordTouched(false);
    setStatus("");
  };

  const backToSignIn = () => {
    setPendingEmail("");
    setResetEmail("");
    forgetCode();
    setMode("signIn");
    forgetPassword();
    setEmailTouched(false);
    setPasswordTouched(false);
    setStatus("");
  };

  const useDifferentAddress = () => {
    setPendingEmail("");
    forgetCode();
    setMode("signUp");
    setEmail("");
    forgetPassword();
    setEmailTouched(false);
    setPasswordTouched(false);
    setStatus("");
  };

  const submitCredentials = (event: FormEvent) => {
    event.preventDefault();
    setEmailTouched(true);
    setPasswordTouched(true);
    if (emailProblem(email) || passwordProblem(password, mode)) {
      setStatus("");
      return;
    }
    const typed = password;
    const address = email.trim();
    void run(async () => {
      const operation = mode === "signUp" ? props.onProSignUp : props.onProSignIn;
      try {
        await operation(address, typed);
        forgetPassword();
        setView("signedIn");
      } catch (failure) {
        forgetPassword();
        const text = failureText(failure) || "Could not sign in.";
        if (mode === "signUp" && text === CONFIRM_SENTENCE) {
          forgetCode();
          setPendingEmail(address);
        } else setStatus(text);
      }
    });
  };

  const forgotPassword = () => {
    if (emailProblem(email)) {
      setEmailTouched(true);
      return;
    }
    const address = email.trim();
    void run(async () => {
      try {
        await props.onProPasswordReset(address);
        setResetEmail(address);
        forgetPassword();
        setEmailTouched(false);
        setPasswordTouched(false);
        forgetCode();
        setStatus("");
      } catch (failure) {
        setStatus(failureText(failure) || "Could not send a reset email.");
      }
    });
  };

  const browserSignIn = async () => {
    if (busyNow.current) return;
    const attempt = ++browserAttempt.current;
    busyNow.current = true;
    setBusy(true);
    setBrowserWaiting(true);
    setStatus("Finish signing in with Apple in your browser, then come back.");
    try {
      await props.onProSignInWithApple();
      if (attempt === browserAttempt.current) setView("signedIn");
    } catch (failure) {
      if (attempt === browserAttempt.current) setStatus(failureText(failure) || "Apple sign-in did not complete.");
    } finally {
      if (attempt === browserAttempt.current) {
        setBrowserWaiting(false);
        busyNow.current = false;
        setBusy(false);
      }
    }
  };

  const cancelBrowserSignIn = async () => {
    await props.onProCancelSignIn();
    setBrowserWaiting(false);
    busyNow.current = false;
    setBusy(false);
    setStatus("Apple sign-in cancelled.");
  };

  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    setCodeTouched(true);
    if (codeProblem(code)) return;
    const typed = code;
    void run(async () => {
      try {
        await props.onProVerifyEmailCode(pendingEmail, typed);
        setPendingEmail("");
        setView("signedIn");
      } catch (failure) {
        setStatus(failureText(failure) || "Could not confirm the email address.");
      } finally {
        // A code is not kept after it was sent, right or wrong.
        forgetCode();
      }
    });
  };

  const submitNewPassword = (event: FormEvent) => {
    event.preventDefault();
    setCodeTouched(true);
    setPasswordTouched(true);
    if (codeProblem(code) || passwordProblem(password, "signUp")) return;
    const [typedCode, typedPassword] = [code, password];
    void run(async () => {
      try {
        await props.onProResetPassword(resetEmail, typedCode, typedPassword);
        setResetEmail("");
        setView("signedIn");
      } catch (failure) {
        setStatus(failureText(failure) || "Could not set the new password.");
      } finally {
        // Neither the code nor the new password is kept after it was sent.
        forgetPassword();
        forgetCode();
      }
    });
  };

  const emailField = (
    <TextField
      label="Email"
      input={EMAIL_INPUT}
      value={email}
      problem={emailTouched ? emailProblem(email) : null}
      onChange={setEmail}
      onBlur={() => setEmailTouched(true)}
    />
  );
  const codeField = (
    <TextField label="Code from the email" input={CODE_INPUT} value={code} problem={codeTouched ? codeProblem(code) : null} onChange={setCode} onBlur={() => setCodeTouched(true)} />
  );
  const passwordField = (label: string, passwordMode: AccountMode) => (
    <PasswordField
      label={label}
      value={password}
      problem={passwordTouched ? passwordProblem(password, passwordMode) : null}
      rule={passwordMode === "signUp" ? "At least 8 characters." : null}
      shown={passwordShown}
      onToggleShown={() => setPasswordShown((shown) => !shown)}
      autoComplete={passwordMode === "signUp" ? "new-password" : "current-password"}
      placeholder={passwordMode === "signUp" ? "Choose a password" : "Your password"}
      onChange={setPassword}
      onBlur={() => setPasswordTouched(true)}
    />
  );

  let content: ReactNode;
  if (view === "signedIn") {
    content = (
      <WelcomePanel eyebrow="Active" title="Pro is on">
        <p>
          {proSummary.email ? `Signed in as ${proSummary.email}.` : "Signed in."} The AI sidebar now sorts through the Priomark AI server on every
          computer you sign in on.
        </p>
        {proSummary.emailIsPrivateRelay ? <p className="welcome-status is-warning">{PRIVATE_RELAY}</p> : null}
        <div className="welcome-action-row">
          <ActionButton primary autoFocus onClick={onClose}>
            Done
          </ActionButton>
        </div>
      </WelcomePanel>
    );
  } else if (pendingEmail) {
    content = (
      <WelcomePanel eyebrow="Almost there" title="Confirm your email address">
        <p>
          An email with a 6-digit code is on its way to <strong>{pendingEmail}</strong>. Enter the code here to finish.
        </p>
        <form className="pro-account-form" noValidate onSubmit={submitCode}>
          {codeField}
          <SubmitRow busy={busy} submit="Confirm" secondary="Use a different address" onSecondary={useDifferentAddress} />
        </form>
        <p className="welcome-note">
          It can take a minute to arrive, and it is sometimes filed as spam. Opened the link in the email instead?{" "}
          <LinkButton disabled={busy} onClick={backToSignIn}>
            Sign in
          </LinkButton>
        </p>
      </WelcomePanel>
    );
  } else if (resetEmail) {
    content = (
      <WelcomePanel eyebrow="Reset password" title="Choose a new password">
        <p>
          If <strong>{resetEmail}</strong> has an account, an email with a 6-digit code is on its way. Enter it with a new password.
        </p>
        <form className="pro-account-form" noValidate onSubmit={submitNewPassword}>
          {codeField}
          {passwordField("New password", "signUp")}
          <SubmitRow busy={busy} submit="Set Password" secondary="Back to sign in" onSecondary={backToSignIn} />
        </form>
        <p className="welcome-note">It can take a minute to arrive, and it is sometimes filed as spam.</p>
      </WelcomePanel>
    );
  } else {
    const signUp = mode === "signUp";
    content = (
      <WelcomePanel eyebrow={signUp ? "New account" : "Sign in"} title={signUp ? "Create your Pro account" : "Sign in to Pro"}>
        {facts.expired ? <p className="welcome-status is-warning">{SIGNED_OUT_ELSEWHERE}</p> : null}
        {facts.unknown && !facts.expired ? <p className="welcome-status is-warning">{STATUS_UNKNOWN}</p> : null}
        <form className="pro-account-form" noValidate onSubmit={submitCredentials}>
          {emailField}
          {passwordField("Password", mode)}
          <SubmitRow
            busy={busy}
            submit={signUp ? "Create Account" : "Sign In"}
            secondary={signUp ? null : "Forgot password"}
            onSecondary={forgotPassword}
          />
        </form>
        <p className="welcome-note">
          {signUp ? "Already have an account? " : "New to Pro? "}
          <LinkButton disabled={busy} onClick={() => switchMode(signUp ? "signIn" : "signUp")}>
            {signUp ? "Sign in" : "Create an account"}
          </LinkButton>
        </p>
        <p className="pro-divider">or</p>
        <div className="welcome-action-row">
          {browserWaiting ? (
            <ActionButton onClick={() => void cancelBrowserSignIn()}>Cancel sign-in</ActionButton>
          ) : (
            <ActionButton disabled={busy} onClick={() => void browserSignIn()}>
              Continue with Apple
            </ActionButton>
          )}
        </div>
      </WelcomePanel>
    );
  }

  return (
    <Modal title="Priomark Pro" size="wide" onClose={onClose}>
      <div className="welcome-dialog">
        {content}
        {status ? (
          <p className="welcome-status" role="status" aria-live="polite">
            {status}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}

// ----- Account tab ------------------------------------------------------------------

export interface AccountTabProps {
  proSummary: ProAccountSummary;
  /** The settings dialog's note, shared with the AI tab's key actions. */
  note: string;
  onNote: (note: string) => void;
  onOpenPro: () => void;
  onRefreshProAccount: () => Promise<unknown>;
  onProSignOut: () => Promise<void>;
}

/** The settings' Account tab: who is signed in to Pro on this computer, Sign Out and Refresh. */
export function AccountTab({ proSummary, note, onNote, onOpenPro, onRefreshProAccount, onProSignOut }: AccountTabProps) {
  const { t } = useTranslator();
  const [acting, setActing] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const facts = accountFacts(proSummary);

  const act = async (work: () => Promise<void>) => {
    setActing(true);
    try {
      await work();
    } finally {
      if (mounted.current) setActing(false);
    }
  };
  const signOut = () =>
    act(async () => {
      try {
        await onProSignOut();
        onNote(t("billing.signedOut"));
      } catch (failure) {
        onNote(errorText(failure, t("billing.signOutFailed")));
      }
    });
  const refresh = () =>
    act(async () => {
      await onRefreshProAccount();
    });

  const signOutButton = (
    <button type="button" className="btn" disabled={acting} onClick={() => void signOut()}>
      {t("billing.signOut")}
    </button>
  );
  const refreshButton = (
    <button type="button" className="btn" disabled={acting} onClick={() => void refresh()}>
      {t("common.refresh")}
    </button>
  );

  let rows: ReactNode;
  if (!facts.configured) {
    rows = <SettingsRow label={t("billing.proMissing")} />;
  } else if (facts.unknown) {
    // The service could not confirm anything: say so, and say what was last known.
    const lastKnown = !facts.signedIn
      ? t("billing.lastKnownSignedOut")
      : proSummary.email
        ? t("billing.lastKnownSignedInAs", { email: proSummary.email })
        : t("billing.lastKnownSignedIn");
    rows = (
      <>
        <SettingsRow label={t("billing.statusUnknown")} descriptions={[{ text: lastKnown, tone: "warning" }]}>
          {facts.signedIn ? signOutButton : null}
        </SettingsRow>
        <SettingsBlock className="settings-block-actions">
          {facts.signedIn ? null : (
            <button type="button" className="btn primary" onClick={onOpenPro}>
              {t("billing.setUpPro")}
            </button>
          )}
          {refreshButton}
        </SettingsBlock>
      </>
    );
  } else if (!facts.signedIn) {
    rows = (
      <SettingsRow label={t("billing.proIntro")}>
        <button type="button" className="btn primary" onClick={onOpenPro}>
          {t("billing.setUpPro")}
        </button>
      </SettingsRow>
    );
  } else {
    const devices = proSummary.devices.length;
    rows = (
      <>
        <SettingsRow
          label={proSummary.email ? t("billing.signedInAs", { email: proSummary.email }) : t("billing.signedIn")}
          descriptions={devices > 0 ? [t("billing.devices", { count: devices })] : []}
        >
          {signOutButton}
        </SettingsRow>
        {facts.expired || proSummary.emailIsPrivateRelay ? (
          <SettingsBlock>
            {facts.expired ? <p className="settings-note is-warning">{t("billing.signedOutElsewhere")}</p> : null}
            {proSummary.emailIsPrivateRelay ? <p className="settings-note is-warning">{t("billing.appleHidEmail")}</p> : null}
          </SettingsBlock>
        ) : null}
        <SettingsBlock className="settings-block-actions">
          {facts.expired ? (
            <button type="button" className="btn primary" onClick={onOpenPro}>
              {t("billing.signInAgain")}
            </button>
          ) : null}
          {refreshButton}
        </SettingsBlock>
      </>
    );
  }

  return (
    <SettingsGroup title={t("billing.proAccount")}>
      {rows}
      {note ? <SettingsNote text={note} /> : null}
    </SettingsGroup>
  );
}
