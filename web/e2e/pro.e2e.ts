// The hosted-service account through the real app: a fake of the account service, its
// functions and the gateway runs on loopback in this file, and the test build reads its
// endpoints from PMK_PRO_CONFIG_PATH. The device credential goes into a real GNOME
// Keyring on the test's session bus. The fake checks every device signature against the
// public key registered at enrolment, as the real service would.
import { createHash, verify } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, makeHome, readLog, removeHome, stopKeyring, unlockKeyring, waitFor, type AppHome, type Session } from "./harness";

const ANON_KEY = `eyJhbGciOiJIUzI1NiJ9.${"k".repeat(150)}.e2e-signature`;
const ACCESS_TOKEN = "e2e-session-token";
const PASSWORD = "correct horse battery";

interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

interface Summary {
  signedIn: boolean;
  accountId: string | null;
  email: string | null;
  configured: boolean;
  devices: { credentialId: string }[];
  error: string | null;
}

describe("hosted-service account", () => {
  let home: AppHome;
  let keyring: number | undefined;
  let driver: Driver;
  let app: Session;
  let service: Server;
  const seen: Seen[] = [];
  const faults: string[] = [];
  const keys = new Map<string, string>();
  const revoked: string[] = [];
  let enrolStatus = 200;
  let revokeStatus = 200;
  let challenge = "";
  // What the authorize page was given, for the code exchange that follows it.
  const authorize = { challenge: "", method: "", code: "browser-code-1" };

  const signatureOk = (id: string, text: string, signature: string): boolean => {
    const key = keys.get(id);
    if (!key || !/^[A-Za-z0-9_-]{86}$/.test(signature)) return false;
    return verify("sha256", Buffer.from(text), { key, dsaEncoding: "ieee-p1363" }, Buffer.from(signature, "base64url"));
  };

  const answer = (path: string, headers: IncomingHttpHeaders, body: string): [number, unknown] => {
    const json = JSON.parse(body) as Record<string, string>;
    if (path.startsWith("/auth/v1/")) {
      if (headers.apikey !== ANON_KEY) faults.push(`${path}: apikey`);
      if (path === "/auth/v1/token?grant_type=pkce") {
        const verifier = createHash("sha256").update(json.code_verifier ?? "").digest("base64url");
        if (authorize.method !== "s256" || verifier !== authorize.challenge) faults.push("pkce: verifier");
        return json.auth_code === authorize.code ? [200, { access_token: ACCESS_TOKEN, user: { email: " apple@example.com " } }] : [400, { msg: "bad code" }];
      }
      if (path === "/auth/v1/token?grant_type=password") {
        return json.email === "ada@example.com" && json.password === PASSWORD
          ? [200, { access_token: ACCESS_TOKEN, user: { email: "ada@example.com" } }]
          : [400, { error_code: "invalid_credentials", msg: "Invalid login credentials" }];
      }
      return [404, {}];
    }
    if (path.startsWith("/functions/v1/")) {
      if (headers.apikey !== ANON_KEY || headers.authorization !== `Bearer ${ANON_KEY}`) faults.push(`${path}: headers`);
      if (path === "/functions/v1/desktop-enroll") {
        if (json.accessToken !== ACCESS_TOKEN) return [401, {}];
        if (enrolStatus !== 200) return [enrolStatus, { error: "limit" }];
        keys.set(json.credentialId, json.publicKeySpkiPem);
        return [200, { accountId: "acct-e2e" }];
      }
      const purpose = path.endsWith("account-status") ? "status" : "revoke";
      if (!signatureOk(json.credentialId, `pmk-desktop-v1\n${purpose}\n${json.credentialId}\n${json.timestamp}`, json.signature)) {
        faults.push(`${path}: signature`);
        return [401, { error: "bad signature" }];
      }
      if (purpose === "status") {
        return [200, { accountId: "acct-e2e", devices: [...keys.keys()].map((credentialId) => ({ credentialId, createdAt: "2026-01-01T00:00:00Z" })) }];
      }
      if (revokeStatus !== 200) return [revokeStatus, { error: "try later" }];
      keys.delete(json.credentialId);
      revoked.push(json.credentialId);
      return [200, {}];
    }
    if (path === "/gw/v1/auth/challenge") {
      challenge = createHash("sha256").update(String(seen.length)).digest("base64url");
      return [200, { challenge }];
    }
    if (path === "/gw/v1/classify") {
      const id = json.keyId.replace(/^desktop:/, "");
      if (!signatureOk(id, json.payload, json.desktopSignature)) {
        faults.push("classify: signature");
        return [401, {}];
      }
      const payload = JSON.parse(json.payload) as { challenge: string; requestId: string; capture: string };
      if (payload.challenge !== challenge) faults.push("classify: challenge");
      return [
        200,
        {
          requestId: payload.requestId,
          model: "priomark-e2e",
          items: [{ sourceId: 1, sourceText: payload.capture, title: "Pay rent", quadrant: 1, confidence: 0.9, reason: "Due today." }],
        },
      ];
    }
    faults.push(`unknown ${path}`);
    return [404, {}];
  };

  beforeAll(async () => {
    home = makeHome();
    keyring = await unlockKeyring(home);
    service = createServer((request, response) => {
      let body = "";
      request.on("data", (chunk: Buffer) => (body += chunk.toString()));
      request.on("end", () => {
        seen.push({ method: request.method ?? "", url: request.url ?? "", headers: request.headers, body });
        // The sign-in page: it sends the browser straight back to the app with a code.
        if (request.method === "GET" && request.url?.startsWith("/auth/v1/authorize?")) {
          const query = new URL(request.url, "http://fake").searchParams;
          authorize.challenge = query.get("code_challenge") ?? "";
          authorize.method = query.get("code_challenge_method") ?? "";
          const back = new URL(query.get("redirect_to") ?? "");
          back.searchParams.set("code", authorize.code);
          back.searchParams.set("state", query.get("state") ?? "");
          response.writeHead(302, { location: back.toString() });
          response.end();
          return;
        }
        const [status, reply] = answer(request.url ?? "", request.headers, body);
        response.writeHead(status, { "content-type": "application/json" });
        response.end(JSON.stringify(reply));
      });
    });
    await new Promise<void>((done) => service.listen(0, "127.0.0.1", done));
    const address = service.address();
    const origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
    const config = join(home.root, "pro-endpoints.json");
    writeFileSync(
      config,
      JSON.stringify({
        gatewayBaseUrl: `${origin}/gw`,
        functionsBaseUrl: `${origin}/functions/v1`,
        supabaseUrl: origin,
        supabaseAnonKey: ANON_KEY,
        providerId: "priomark",
      }),
    );
    home.env.PMK_PRO_CONFIG_PATH = config;
    // The system browser is a script that follows the sign-in page's redirect back to the
    // app, made the default handler of http addresses for this HOME only.
    const browser = join(home.root, "browser.mjs");
    writeFileSync(browser, `#!/usr/bin/env node\nawait fetch(process.argv[2]);\n`, { mode: 0o755 });
    const applications = join(home.env.XDG_DATA_HOME ?? "", "applications");
    mkdirSync(applications, { recursive: true });
    writeFileSync(join(applications, "e2e-browser.desktop"), `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${browser} %u\n`);
    writeFileSync(
      join(home.env.XDG_CONFIG_HOME ?? "", "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n",
    );
    home.env.BROWSER = browser;
    driver = await Driver.start(home);
    app = await driver.launch();
  });

  afterAll(async () => {
    await app?.end();
    await driver?.stop();
    await new Promise((done) => service?.close(done));
    await stopKeyring(home, keyring);
    removeHome(home);
  });

  it("signs in, classifies through the hosted service and signs out with a revocation", async () => {
    const signedIn = await app.invoke("ai_pro_sign_in", { email: " ada@example.com ", password: PASSWORD });
    expect(signedIn.ok).toBe(true);
    const summary = (signedIn as { value: Summary }).value;
    expect(summary).toMatchObject({ signedIn: true, accountId: "acct-e2e", email: "ada@example.com", configured: true, error: null });
    expect(summary.devices).toHaveLength(1);
    const credentialId = summary.devices[0].credentialId;
    expect(keys.has(credentialId)).toBe(true);

    const status = await app.invoke("ai_pro_account_status");
    expect((status as { value: Summary }).value).toMatchObject({ signedIn: true, devices: [{ credentialId }], error: null });

    const classified = await app.invoke("ai_classify_tasks", {
      provider: "pro",
      text: "pay rent",
      localModel: "",
      localBaseUrl: "",
      localRuntimeMode: "",
      segmentation: "atomize",
      locale: "en-GB",
      timeZone: "Europe/London",
    });
    expect(classified).toEqual({
      ok: true,
      value: {
        provider: "pro",
        label: expect.any(String),
        model: "priomark-e2e",
        items: [{ title: "Pay rent", quadrant: 1, confidence: 0.9, reason: "Due today.", sourceId: 1, sourceText: "pay rent" }],
      },
    });

    const out = await app.invoke("ai_pro_sign_out");
    expect(out).toEqual({ ok: true, value: null });
    expect(revoked).toEqual([credentialId]);
    const after = await app.invoke("ai_pro_account_status");
    expect((after as { value: Summary }).value).toMatchObject({ signedIn: false, configured: true, devices: [] });
    expect(faults).toEqual([]);
    for (const line of readLog(home)) {
      expect(line).not.toContain(PASSWORD);
      expect(line).not.toContain(ACCESS_TOKEN);
    }
  });

  it("a refused enrolment leaves no credential behind", async () => {
    enrolStatus = 409;
    const refused = await app.invoke("ai_pro_sign_in", { email: "ada@example.com", password: PASSWORD });
    expect(refused).toEqual({
      ok: false,
      error: "This account already has three signed-in computers. Sign out on one of them first.",
    });
    const status = await app.invoke("ai_pro_account_status");
    expect((status as { value: Summary }).value).toMatchObject({ signedIn: false });
    const classify = await app.invoke("ai_classify_tasks", { provider: "pro", text: "pay rent", segmentation: "atomize" });
    expect(classify).toEqual({ ok: false, error: "PRO_NOT_SIGNED_IN" });
    enrolStatus = 200;
  });

  it("a revocation the service did not confirm is sent again at the next start", async () => {
    const signedIn = await app.invoke("ai_pro_sign_in", { email: "ada@example.com", password: PASSWORD });
    const credentialId = (signedIn as { value: Summary }).value.devices[0].credentialId;
    revokeStatus = 503;
    expect(await app.invoke("ai_pro_sign_out")).toEqual({ ok: true, value: null });
    expect(revoked).not.toContain(credentialId);
    expect(keys.has(credentialId)).toBe(true);

    revokeStatus = 200;
    await app.end();
    app = await driver.launch();
    await waitFor("the queued revocation", () => revoked.includes(credentialId));
    expect(keys.has(credentialId)).toBe(false);
    expect(faults).toEqual([]);
  });

  it("a user signs in from the Account settings and the settings count this computer", async () => {
    const textOf = (css: string) => app.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? "";`, [css]);
    const press = async (css: string, text: string) => app.click(await app.findByText(css, text));
    await app.passWelcomeTour();
    await app.click(await app.find(".settingsBtn"));
    await press('[role="tab"]', "Account");
    await press(".settings-tabpanel button", "Set Up Pro");
    // The dialog opens on a new account; this user has one.
    await press(".modal-layer .pro-inline-link", "Sign in");
    await app.sendKeys(await app.find('.modal-layer input[type="email"]'), "ada@example.com");
    await app.sendKeys(await app.find('.modal-layer input[type="password"]'), PASSWORD);
    const enrolments = seen.filter((request) => request.url === "/functions/v1/desktop-enroll").length;
    await press(".modal-layer button", "Sign In");
    await waitFor("the signed-in panel", async () => (await textOf(".modal-layer")).includes("Signed in as ada@example.com."));
    expect(seen.filter((request) => request.url === "/functions/v1/desktop-enroll")).toHaveLength(enrolments + 1);
    await app.settledScreenshot("pro-1-signed-in.png");
    const status = await app.invoke("ai_pro_account_status");
    expect((status as { value: Summary }).value).toMatchObject({ signedIn: true, email: "ada@example.com" });
    expect((status as { value: Summary }).value.devices).toHaveLength(1);
    expect(faults).toEqual([]);
  });

  it("signs in through the system browser and the loopback callback", async () => {
    await app.invoke("ai_pro_sign_out");
    const summary = await app.invoke("ai_pro_sign_in_with_apple");
    expect(summary.ok).toBe(true);
    expect((summary as { value: Summary }).value).toMatchObject({ signedIn: true, email: "apple@example.com" });
    expect(seen.filter((request) => request.url === "/auth/v1/token?grant_type=pkce")).toHaveLength(1);
    expect(faults).toEqual([]);
  });
});
