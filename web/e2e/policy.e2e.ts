// What the page may load, run and navigate to.
import { describe, expect, it } from "vitest";
import { appForThisFile, START_URL, waitFor } from "./harness";

const running = appForThisFile();

/**
 * A later call from the page, answered by the app: the page's messages reach the app in
 * order, so by the answer the app has decided on the navigation asked for before it.
 */
async function guardDecided(): Promise<void> {
  expect(await running.app.invoke("app_window_visible")).toEqual({ ok: true, value: true });
}

async function pageLoaded(): Promise<void> {
  await waitFor("the page", async () => (await running.app.execute<string>("return document.readyState")) === "complete");
}

describe("the navigation guard", () => {
  it.each([
    "https://example.com/",
    "http://example.com/",
    // The app's own scheme on another host or port is another origin, without the bridge.
    "priomark://evil/index.html",
    "priomark://localhost:8080/index.html",
    "priomark://localhost.evil/index.html",
    "http://localhost:5173/",
    "http://127.0.0.1:5173/",
    "file:///etc/hostname",
    "data:text/html,<p>outside</p>",
    "about:blank#fragment",
    "about:srcdoc",
    "mailto:someone@example.com",
  ])("keeps the page where it was when it tries %s", async (target) => {
    // A mark on the current document shows that it was neither replaced nor reloaded.
    const mark = `stay-${Math.random()}`;
    await running.app.execute("window.__e2eMark = arguments[0]; location.href = arguments[1];", [mark, target]);
    await guardDecided();
    expect(await running.app.url()).toBe(START_URL);
    expect(await running.app.execute("return window.__e2eMark")).toBe(mark);
  });

  it("opens no new window for window.open or a link with target _blank", async () => {
    const opened = await running.app.execute<boolean>(
      `const link = document.createElement("a");
       link.href = "https://example.com/";
       link.target = "_blank";
       document.body.append(link);
       link.click();
       link.remove();
       return window.open("https://example.com/") === null;`,
    );
    expect(opened).toBe(true);
    await guardDecided();
    expect(await running.driver.request("GET", `/session/${running.app.id}/window/handles`)).toHaveLength(1);
    expect(await running.app.url()).toBe(START_URL);
  });

  it("lets the app's own pages load, answering an unknown path with the page", async () => {
    await running.app.execute("location.href = 'priomark://localhost/no/such/file?x=1#y'");
    await waitFor("the unknown path", async () => (await running.app.url()).startsWith("priomark://localhost/no/such/file"));
    await pageLoaded();
    expect(await running.app.title()).toBe("Priomark AI");
    expect(await running.app.invoke("app_window_visible")).toEqual({ ok: true, value: true });
    await running.app.execute("location.href = arguments[0]", [START_URL]);
    await waitFor("the start page", async () => (await running.app.url()) === START_URL);
    await pageLoaded();
  });
});

describe("the content security policy", () => {
  it("blocks an inline script, an inline handler and eval", async () => {
    // The report waits for the image's failure: a listener added after the inline handler
    // runs after it, so by then the handler ran unless it was blocked. Violations are
    // reported in tasks of their own; the report waits for one on scripts, or for two
    // frames past the failure when none comes, so a policy that blocks nothing fails here
    // rather than waiting on.
    const result = await running.app.executeAsync<{ inline: unknown; handler: unknown; evalError: string; violations: string[] }>(
      `const done = arguments[0];
       const violations = [];
       const onScripts = () => violations.some((d) => d.startsWith("script-src"));
       let evalError = "none";
       let failed = false;
       let reported = false;
       const report = () => {
         if (reported) return;
         reported = true;
         document.removeEventListener("securitypolicyviolation", noted);
         img.remove();
         done({ inline: window.__inlineRan ?? null, handler: window.__handlerRan ?? null, evalError, violations });
       };
       const noted = (e) => {
         violations.push(e.effectiveDirective);
         if (failed && onScripts()) report();
       };
       document.addEventListener("securitypolicyviolation", noted);
       const script = document.createElement("script");
       script.textContent = "window.__inlineRan = true";
       document.head.append(script);
       const img = document.createElement("img");
       img.setAttribute("onerror", "window.__handlerRan = true");
       img.addEventListener("error", () => {
         failed = true;
         if (onScripts()) report();
         else requestAnimationFrame(() => requestAnimationFrame(report));
       });
       img.src = "priomark://localhost/missing.png";
       document.body.append(img);
       try { (0, eval)("1 + 1"); } catch (error) { evalError = error.name; }`,
    );
    expect(result.inline).toBeNull();
    expect(result.handler).toBeNull();
    expect(result.evalError).toBe("EvalError");
    expect(result.violations.some((d) => d.startsWith("script-src"))).toBe(true);
  });

  it("has no WebAssembly, in the page or in a frame it makes", async () => {
    const result = await running.app.execute<{ page: string; frame: string; compile: string }>(
      `const frame = document.createElement("iframe");
       document.body.append(frame);
       const answer = { page: typeof WebAssembly, frame: typeof frame.contentWindow.WebAssembly };
       try {
         new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
         answer.compile = "compiled";
       } catch (error) {
         answer.compile = error.name;
       }
       frame.remove();
       return answer;`,
    );
    expect(result).toEqual({ page: "undefined", frame: "undefined", compile: "ReferenceError" });
  });

  it("loads nothing from outside", async () => {
    const result = await running.app.executeAsync<string>(
      `const done = arguments[0];
       fetch("https://example.com/").then(() => done("loaded"), (error) => done("refused: " + error.name));`,
    );
    expect(result).toBe("refused: TypeError");
  });

  it("serves the page under the policy, as a secure context, with content types by extension", async () => {
    const result = await running.app.executeAsync<{ policy: string; pageType: string; scriptType: string; secure: boolean; uuid: string }>(
      `const done = arguments[0];
       const script = document.querySelector("script[type=module]").src;
       Promise.all([fetch("/index.html"), fetch(script)]).then(([page, program]) => done({
         policy: page.headers.get("content-security-policy"),
         pageType: page.headers.get("content-type"),
         scriptType: program.headers.get("content-type"),
         secure: window.isSecureContext,
         uuid: crypto.randomUUID(),
       }), (error) => done({ policy: "failed: " + error }));`,
    );
    expect(result.policy).toContain("default-src 'self' priomark:");
    expect(result.policy).toContain("form-action 'none'");
    expect(result.policy).toContain("base-uri 'none'");
    expect(result.policy).not.toContain("unsafe-eval");
    expect(result.policy).not.toMatch(/script-src[^;]*unsafe-inline/);
    expect(result.pageType).toBe("text/html; charset=utf-8");
    expect(result.scriptType).toBe("text/javascript; charset=utf-8");
    expect(result.secure).toBe(true);
    expect(result.uuid).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("refuses form submissions", async () => {
    const mark = `form-${Math.random()}`;
    await running.app.execute(
      `window.__e2eMark = arguments[0];
       const form = document.createElement("form");
       form.action = "priomark://localhost/submitted";
       form.method = "get";
       document.body.append(form);
       form.submit();`,
      [mark],
    );
    await guardDecided();
    expect(await running.app.url()).toBe(START_URL);
    expect(await running.app.execute("return window.__e2eMark")).toBe(mark);
  });
});
