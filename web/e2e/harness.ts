// Drives the real app through WebKitWebDriver.
//
// Each test file gets its own temporary HOME with the XDG folders inside it and its own
// WebKitWebDriver, which starts the app with the capability's binary and arguments. The
// driver hands its environment to the app, so the app sees only the temporary folders.
// The suite runs inside `dbus-run-session -- xvfb-run -a` (scripts/e2e.sh).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { afterAll, beforeAll } from "vitest";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, existsSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const HERE = fileURLToPath(new URL(".", import.meta.url));

export const APP_BINARY = resolve(process.env.PRIOMARK_APP ?? join(HERE, "../../build/priomark-ai"));
export const ARTIFACTS = resolve(process.env.PRIOMARK_ARTIFACTS ?? join(HERE, "../../build/artifacts"));
export const START_URL = "priomark://localhost/index.html";
export const IDENTIFIER = "com.priomarkai.dedu";

export interface AppHome {
  root: string;
  env: NodeJS.ProcessEnv;
  dataDir: string;
  logFile: string;
  cacheDir: string;
}

// A fresh HOME with every XDG folder inside it.
export function makeHome(): AppHome {
  const root = mkdtempSync(join(tmpdir(), "priomark-e2e-"));
  const folders = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_STATE_HOME: join(root, "state"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  return {
    root,
    env: { ...process.env, ...folders, NO_AT_BRIDGE: "1" },
    dataDir: join(folders.XDG_DATA_HOME, IDENTIFIER),
    logFile: join(folders.XDG_STATE_HOME, IDENTIFIER, "logs", "app.log"),
    cacheDir: join(folders.XDG_CACHE_HOME, IDENTIFIER),
  };
}

// The process that answers for the Secret Service on the session bus, if any. Asking
// the bus (not the service) never starts one.
function secretServiceOwner(env: NodeJS.ProcessEnv): string | undefined {
  const owner = spawnSync(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"],
    { env },
  );
  return owner.status === 0 ? owner.stdout.toString().trim() : undefined;
}

// Starts a GNOME Keyring of the test's own on the suite's session bus, unlocked without a
// prompt, so the app keeps its secrets there and never in the user's keyring. Returns the
// keyring's process id: the file must stop it (`stopKeyring`) when it ends, because a
// later file's keyring would otherwise take over this one with this file's folders gone.
export async function unlockKeyring(home: AppHome): Promise<number> {
  const keyring = spawnSync("gnome-keyring-daemon", ["--replace", "--unlock", "--components=secrets"], {
    env: home.env,
    input: "priomark-e2e",
  });
  if (keyring.status !== 0) throw new Error(`gnome-keyring-daemon: ${keyring.stderr.toString()}`);
  const owner = await waitFor("the test keyring", () => secretServiceOwner(home.env));
  const pid = Number(/uint32 (\d+)/.exec(owner)?.[1]);
  if (!(pid > 1)) throw new Error(`no keyring process id in ${owner}`);
  return pid;
}

export async function stopKeyring(home: AppHome | undefined, pid: number | undefined): Promise<void> {
  if (!home || !pid) return;
  process.kill(pid);
  await waitFor("the test keyring to stop", () => secretServiceOwner(home.env) === undefined);
}

// Removes a test HOME. WebKit's helper processes may still be writing their caches for a
// moment after the app is gone, so this retries, and leaves the folder if it must.
export function removeHome(home: AppHome | undefined): void {
  if (!home) return;
  try {
    rmSync(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.warn(`left ${home.root}: ${String(error)}`);
  }
}

export function readLog(home: AppHome): string[] {
  if (!existsSync(home.logFile)) return [];
  return readFileSync(home.logFile, "utf8").split("\n").filter((line) => line !== "");
}

export function sleep(ms: number): Promise<void> {
  return new Promise((done) => setTimeout(done, ms));
}

type Truthy<T> = Exclude<T, undefined | null | false | 0 | "">;

// Polls `probe` until it gives a truthy value, and returns that value.
export async function waitFor<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 15000): Promise<Truthy<T>> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value as Truthy<T>;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await sleep(100);
  }
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => done(typeof address === "object" && address ? address.port : 0));
    });
  });
}

// The processes whose parent is `pid` (the app is the driver's child).
export function childrenOf(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The command name sits in parentheses and may hold blanks; the fields follow it.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid && fields[0] !== "Z") out.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return out;
}

export function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

// WebDriver's key codes for the keys that type no character.
export const KEY = {
  Tab: "\uE004",
  Enter: "\uE007",
  Shift: "\uE008",
  Control: "\uE009",
  Alt: "\uE00A",
  Escape: "\uE00C",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
  Delete: "\uE017",
  F2: "\uE032",
  F10: "\uE03A",
} as const;

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
type RawElement = Record<string, string>;

// A reference to an element of the page, as WebDriver hands it out; it keeps WebDriver's
// own key, so it can be passed back to a script as an argument.
export interface ElementRef {
  id: string;
  [ELEMENT_KEY]: string;
}

function toElement(raw: RawElement): ElementRef {
  return { id: raw[ELEMENT_KEY], [ELEMENT_KEY]: raw[ELEMENT_KEY] };
}

export type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

export class Driver {
  private constructor(
    readonly home: AppHome,
    readonly port: number,
    readonly process: ChildProcess,
  ) {}

  static async start(home: AppHome): Promise<Driver> {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env: home.env, stdio: ["ignore", "pipe", "pipe"] });
    const output: string[] = [];
    child.stdout?.on("data", (chunk: Buffer) => output.push(chunk.toString()));
    child.stderr?.on("data", (chunk: Buffer) => output.push(chunk.toString()));
    const driver = new Driver(home, port, child);
    await waitFor("WebKitWebDriver", async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${output.join("")}`);
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      return answer.ok;
    });
    return driver;
  }

  async request(method: string, path: string, body?: unknown): Promise<unknown> {
    const answer = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const parsed = (await answer.json()) as { value: unknown };
    const value = parsed.value as { error?: string; message?: string } | null;
    // WebDriver failures come with an error status; a script's own result may well hold
    // an `error` field.
    if (!answer.ok) {
      throw new WebDriverError(value?.error ?? String(answer.status), value?.message ?? "");
    }
    return parsed.value;
  }

  // Starts the app (by default the build's binary) for automation and waits until its page
  // has loaded.
  async launch(args: string[] = ["--automation"], binary: string = APP_BINARY): Promise<Session> {
    const created = (await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    })) as { sessionId: string };
    const pid = await waitFor("the app's process", () => childrenOf(this.process.pid ?? -1)[0]);
    const session = new Session(this, created.sessionId, pid);
    // Generous: a loaded CI machine can take several seconds to bring WebKit up.
    await waitFor("the page", async () => (await session.execute<string>("return document.readyState")) === "complete", 60000);
    session.noteHelpers();
    await session.passWelcomeTour();
    return session;
  }

  async stop(): Promise<void> {
    if (this.process.exitCode !== null) return;
    const ended = new Promise((done) => this.process.once("exit", done));
    this.process.kill("SIGTERM");
    await ended;
  }
}

export class Session {
  // WebKit's helper processes (network, web content), noted before the app goes so that
  // the end of a session also waits for them: they outlive the app for a moment.
  private helpers: number[] = [];

  constructor(
    readonly driver: Driver,
    readonly id: string,
    readonly pid: number,
  ) {}

  noteHelpers(): void {
    for (const pid of childrenOf(this.pid)) if (!this.helpers.includes(pid)) this.helpers.push(pid);
  }

  // Sends a signal to the app itself (a crash, for instance).
  kill(signal: NodeJS.Signals): void {
    this.noteHelpers();
    process.kill(this.pid, signal);
  }

  private path(suffix: string): string {
    return `/session/${this.id}${suffix}`;
  }

  async title(): Promise<string> {
    return (await this.driver.request("GET", this.path("/title"))) as string;
  }

  async url(): Promise<string> {
    return (await this.driver.request("GET", this.path("/url"))) as string;
  }

  async execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return (await this.driver.request("POST", this.path("/execute/sync"), { script, args })) as T;
  }

  async executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return (await this.driver.request("POST", this.path("/execute/async"), { script, args })) as T;
  }

  // Calls a command through the page's bridge and reports how it settled.
  async invoke(cmd: string, args?: unknown): Promise<Reply> {
    return this.executeAsync<Reply>(
      `const [cmd, args, hasArgs, done] = arguments;
       window.__PRIOMARK_BRIDGE__.invoke(cmd, hasArgs ? args : undefined).then(
         (value) => done({ ok: true, value: value === undefined ? "(undefined)" : value }),
         (error) => done({ ok: false, error: typeof error === "string" ? error : "not a text: " + String(error) }));`,
      [cmd, args ?? null, args !== undefined],
    );
  }

  // ----- elements and input, as a user would give it ------------------------------

  /** The elements matching a CSS selector, in document order; none is no failure. */
  async findAll(css: string): Promise<ElementRef[]> {
    const found = (await this.driver.request("POST", this.path("/elements"), { using: "css selector", value: css })) as RawElement[];
    return found.map(toElement);
  }

  /**
   * A first start on an empty folder opens the welcome tour over the window; the tests start
   * past it, as a user who pressed Skip. A window that already shows tasks never gets it.
   */
  async passWelcomeTour(timeoutMs = 8000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      try {
        const state = await this.execute<string>(
          `const skip = [...document.querySelectorAll(".modal-layer button")].find((b) => b.textContent.trim() === "Skip");
           if (skip) { skip.click(); return "skipped"; }
           return document.querySelector(".task-row") ? "tasks" : "waiting";`,
        );
        if (state !== "waiting") return;
      } catch {
        return;
      }
      await sleep(200);
    }
  }

  /** The first element matching a CSS selector, waiting until there is one. */
  async find(css: string, timeoutMs = 15000): Promise<ElementRef> {
    return waitFor(`an element ${css}`, async () => (await this.findAll(css))[0], timeoutMs);
  }

  /** Waits until no element matches a CSS selector. */
  async waitForNone(css: string, timeoutMs = 15000): Promise<void> {
    await waitFor(`no element ${css}`, async () => (await this.findAll(css)).length === 0, timeoutMs);
  }

  /** The element a script returns (a script that finds it by its text, say), or null. */
  async executeForElement(script: string, args: unknown[] = []): Promise<ElementRef | null> {
    const raw = await this.execute<RawElement | null>(script, args);
    return raw ? toElement(raw) : null;
  }

  /** The first element matching a CSS selector whose trimmed text is exactly this, waiting for it. */
  async findByText(css: string, text: string, timeoutMs = 15000): Promise<ElementRef> {
    return waitFor(
      `an element ${css} reading ${text}`,
      () =>
        this.executeForElement(
          `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null;`,
          [css, text],
        ),
      timeoutMs,
    );
  }

  /**
   * Clicks an element's centre with the primary button. It is scrolled to the middle of its
   * scrolling boxes first: the driver's own scrolling stops at an edge, where a toast or a
   * sticky bar may lie over it.
   */
  async click(element: ElementRef): Promise<void> {
    await this.execute(`arguments[0].scrollIntoView({ block: "center", inline: "nearest" });`, [element]);
    await this.driver.request("POST", this.path(`/element/${element.id}/click`), {});
  }

  /** Focuses an element and types the text into it; special keys are KEY values. */
  async sendKeys(element: ElementRef, text: string): Promise<void> {
    await this.driver.request("POST", this.path(`/element/${element.id}/value`), { text });
  }

  async text(element: ElementRef): Promise<string> {
    return (await this.driver.request("GET", this.path(`/element/${element.id}/text`))) as string;
  }

  async rect(element: ElementRef): Promise<{ x: number; y: number; width: number; height: number }> {
    return (await this.driver.request("GET", this.path(`/element/${element.id}/rect`))) as {
      x: number;
      y: number;
      width: number;
      height: number;
    };
  }

  /** Runs a WebDriver action sequence, then lets go of every key and button. */
  async perform(actions: unknown[]): Promise<void> {
    try {
      await this.driver.request("POST", this.path("/actions"), { actions });
    } finally {
      await this.driver.request("DELETE", this.path("/actions")).catch(() => undefined);
    }
  }

  /**
   * Presses keys together on whatever has the focus: modifiers first, in the order given,
   * released in reverse (`pressKeys(KEY.Alt, KEY.ArrowRight)` is Alt+Right).
   */
  async pressKeys(...keys: string[]): Promise<void> {
    const down = keys.map((value) => ({ type: "keyDown", value }));
    const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
    await this.perform([{ type: "key", id: "keyboard", actions: [...down, ...up] }]);
  }

  /** Types a text, key by key, into whatever has the focus. */
  async typeText(text: string): Promise<void> {
    const actions = [...text].flatMap((value) => [
      { type: "keyDown", value },
      { type: "keyUp", value },
    ]);
    await this.perform([{ type: "key", id: "keyboard", actions }]);
  }

  /** Double-clicks the primary mouse button at a point of the viewport. */
  async doubleClickAt(x: number, y: number): Promise<void> {
    const click = [
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await this.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", duration: 0, origin: "viewport", x: Math.round(x), y: Math.round(y) }, ...click, ...click],
      },
    ]);
  }

  /**
   * Drags with the mouse from the centre of one element to a point of the viewport, in
   * several moves, as a hand would: press, move, release.
   */
  async drag(from: ElementRef, to: { x: number; y: number }, steps = 8): Promise<void> {
    const box = await this.rect(from);
    const start = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    const moves = [];
    for (let i = 1; i <= steps; i++) {
      moves.push({
        type: "pointerMove",
        duration: 40,
        origin: "viewport",
        x: Math.round(start.x + ((to.x - start.x) * i) / steps),
        y: Math.round(start.y + ((to.y - start.y) * i) / steps),
      });
    }
    await this.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", duration: 0, origin: "viewport", x: start.x, y: start.y },
          { type: "pointerDown", button: 0 },
          { type: "pause", duration: 50 },
          ...moves,
          { type: "pause", duration: 50 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
  }

  async windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return (await this.driver.request("GET", this.path("/window/rect"))) as {
      x: number;
      y: number;
      width: number;
      height: number;
    };
  }

  async setWindowRect(rect: { width: number; height: number }): Promise<void> {
    await this.driver.request("POST", this.path("/window/rect"), rect);
  }

  // Saves a PNG of the page, which fills the whole window.
  async screenshot(name: string): Promise<string> {
    // Where the page is painted without composited layers (a machine that draws GL in
    // software), WebKit takes the snapshot at the page's next paint, which an idle page never
    // makes. An invisible outline that comes and goes asks for paints until it is taken.
    await this.execute(
      `const root = document.documentElement;
       window.__screenshotPaints = setInterval(() => { root.style.outline = root.style.outline ? "" : "1px solid transparent"; }, 50);`,
    );
    let data: string;
    try {
      data = (await this.driver.request("GET", this.path("/screenshot"))) as string;
    } finally {
      // A page that went away meanwhile has nothing left to stop.
      await this.execute(`clearInterval(window.__screenshotPaints); document.documentElement.style.outline = "";`).catch(() => undefined);
    }
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, name);
    writeFileSync(file, Buffer.from(data, "base64"));
    return file;
  }

  /**
   * Waits until the page's animations and transitions have ended and two more frames were
   * painted, so a panel that just opened has its full size. Until then an element in a
   * growing column may still be clipped to nothing, and its innerText is empty.
   */
  async settled(): Promise<void> {
    await this.executeAsync(
      `const done = arguments[0];
       const end = Date.now() + 3000;
       const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(null)));
       const check = () => {
         const running = document.getAnimations().some((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
         if (running && Date.now() < end) setTimeout(check, 50);
         else frames();
       };
       check();`,
    );
  }

  // A screenshot of what the page shows once it has settled, so a dialog that just opened is
  // on it fully drawn.
  async settledScreenshot(name: string): Promise<string> {
    await this.settled();
    return this.screenshot(name);
  }

  // Asks the app to quit through its own command and waits until the process has ended.
  // The reply may not make it out before the process goes, so it is not awaited strictly.
  async quit(): Promise<void> {
    this.noteHelpers();
    await this.invoke("app_quit").catch(() => undefined);
    await this.waitForExit();
  }

  // Waits for the app to end by itself, then drops the session.
  async waitForExit(timeoutMs = 15000): Promise<void> {
    await waitFor("the app to exit", () => !alive(this.pid), timeoutMs);
    await this.end();
  }

  // Ends the session; the driver stops the app if it still runs.
  async end(): Promise<void> {
    if (alive(this.pid)) this.noteHelpers();
    try {
      await this.driver.request("DELETE", this.path(""));
    } catch {
      // The app may already be gone; the session is over either way.
    }
    await waitFor("the app to stop", () => !alive(this.pid));
    await waitFor("WebKit's helper processes to stop", () => this.helpers.every((pid) => !alive(pid)), 30000);
  }
}

// Runs the app binary directly (not through the driver) and collects what it prints.
export function runApp(
  home: AppHome,
  args: string[] = [],
  extraEnv: NodeJS.ProcessEnv = {},
  timeoutMs = 20000,
): { status: number | null; stdout: string; stderr: string } {
  const result = spawnSync(APP_BINARY, args, {
    env: { ...home.env, ...extraEnv },
    encoding: "utf8",
    timeout: timeoutMs,
  });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

export interface Running {
  home: AppHome;
  driver: Driver;
  app: Session;
}

// One running app for the tests of a file: started before the first, stopped after the last.
export function appForThisFile(): Running {
  const running = {} as Running;
  beforeAll(async () => {
    running.home = makeHome();
    running.driver = await Driver.start(running.home);
    running.app = await running.driver.launch();
  });
  afterAll(async () => {
    await running.app?.end();
    await running.driver?.stop();
    removeHome(running.home);
  });
  return running;
}
