// The page's one way to the native side. The desktop shell injects
// `window.__PRIOMARK_BRIDGE__` at document start; everything here goes through it, so
// the rest of the web UI never touches the global and tests can put a fake in its place.
//
// Commands answer one JSON value or fail with one text (the bridge rejects with the
// text itself, not an Error), and callers show that text as it is.

/** An event the shell sends to the page. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type BridgeEventHandler<T = unknown> = (event: BridgeEvent<T>) => void;

/** Ends a subscription; resolves once the shell has dropped it. */
export type UnlistenFn = () => Promise<unknown>;

/** What the injected script (or a fake) offers. */
export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: BridgeEventHandler): Promise<UnlistenFn>;
  transformCallback?(fn: (...args: never[]) => unknown): number;
  emit?(event: string, payload?: unknown): void;
}

declare global {
  interface Window {
    __PRIOMARK_BRIDGE__?: NativeBridge;
  }
}

/** The text a call fails with when there is no shell to answer it. */
export const SHELL_MISSING = "The desktop shell is not available.";

// `undefined`: look at the page's global; `null`: tests asked for "no shell".
let installed: NativeBridge | null | undefined;

/** Puts a bridge in place of the injected one (tests); `undefined` restores the global. */
export function installBridge(bridge: NativeBridge | null | undefined): void {
  installed = bridge;
}

/** The bridge in use, or null outside the desktop shell. */
export function currentBridge(): NativeBridge | null {
  if (installed !== undefined) return installed;
  if (typeof window === "undefined") return null;
  const bridge = window.__PRIOMARK_BRIDGE__;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

/** True when the desktop shell's command bridge is present in the page. */
export function isShellPresent(): boolean {
  return currentBridge() !== null;
}

/** Runs a named native command. Rejects with the command's error text. */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) throw SHELL_MISSING;
  return (await bridge.invoke(cmd, args)) as T;
}

/** Subscribes to a shell event; resolves to the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: BridgeEventHandler<T>): Promise<UnlistenFn> {
  const bridge = currentBridge();
  if (!bridge) throw SHELL_MISSING;
  return bridge.listen(event, handler as BridgeEventHandler);
}

/** Ends a subscription by the id the shell gave it. */
export async function unlisten(event: string, eventId: number): Promise<void> {
  await invoke("plugin:event|unlisten", { event, eventId });
}

/**
 * Subscribes for the life of a holder and answers a synchronous disposer. The
 * subscription may settle after the holder went away (an unmount during the round
 * trip); it is then ended at once, and the handler never runs after disposal.
 */
export function subscribe<T = unknown>(
  event: string,
  handler: BridgeEventHandler<T>,
  onError?: (failure: unknown) => void,
): () => void {
  let disposed = false;
  let stop: UnlistenFn | null = null;
  const end = (fn: UnlistenFn) => {
    void fn().catch(() => undefined);
  };
  listen<T>(event, (e) => {
    if (!disposed) handler(e);
  }).then(
    (fn) => {
      if (disposed) end(fn);
      else stop = fn;
    },
    (failure) => {
      if (!disposed) onError?.(failure);
    },
  );
  return () => {
    if (disposed) return;
    disposed = true;
    if (stop) {
      const fn = stop;
      stop = null;
      end(fn);
    }
  };
}

/** Buttons of a message box: a standard set name or custom labels. */
export type MessageButtons =
  | "Ok"
  | "OkCancel"
  | "YesNo"
  | { OkCustom: string }
  | { OkCancelCustom: [string, string] }
  | { YesNoCancelCustom: [string, string, string] };

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: MessageButtons;
}

/** Shows a native message box; answers the label of the button the user pressed. */
export async function message(text: string, options: MessageOptions = {}): Promise<string> {
  const args: Record<string, unknown> = { message: text };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  if (options.buttons !== undefined) args.buttons = options.buttons;
  const answer = await invoke<unknown>("plugin:dialog|message", args);
  return typeof answer === "string" ? answer : String(answer ?? "");
}

/** The text of a failure: an Error's message, a text as it is, else empty. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object" && "message" in failure) {
    const text = (failure as { message?: unknown }).message;
    if (typeof text === "string") return text;
  }
  return "";
}
