// A fake of the hosted Pro service on loopback for the end-to-end tests: the account service's
// authentication API and functions and the classifying gateway on one server. A test build of
// the app is pointed at it through the endpoint document named by PMK_PRO_CONFIG_PATH.
// Signatures are recorded, not checked: the native tests check those.
import { writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { join } from "node:path";

export const ANON_KEY = "e2e-publishable-key";
const ACCESS_TOKEN = "e2e-session-token";
export const EMAIL_CODE = "123456";

export interface Received {
  method: string;
  url: string;
  body: string;
}

export class FakeProService {
  readonly received: Received[] = [];
  /** Enrolled device credentials, by id; revoked ids in order. */
  readonly devices = new Map<string, string>();
  readonly revoked: string[] = [];
  /** Addresses with an account and a confirmed address, and their passwords. */
  readonly accounts = new Map<string, string>();
  private readonly pending = new Map<string, string>();
  private challenge = "";
  private server: Server | null = null;
  port = 0;

  async start(): Promise<void> {
    this.server = createServer((request, response) => void this.serve(request, response));
    await new Promise<void>((done) => this.server!.listen(0, "127.0.0.1", done));
    const address = this.server.address();
    this.port = typeof address === "object" && address ? address.port : 0;
  }

  async stop(): Promise<void> {
    await new Promise((done) => this.server?.close(done));
  }

  /** Writes the endpoint document into the folder and answers its path. */
  writeConfig(folder: string): string {
    const base = `http://127.0.0.1:${this.port}`;
    const path = join(folder, "pro-endpoints.json");
    writeFileSync(
      path,
      JSON.stringify({
        gatewayBaseUrl: `${base}/gw`,
        functionsBaseUrl: `${base}/functions/v1`,
        supabaseUrl: base,
        supabaseAnonKey: ANON_KEY,
        providerId: "priomark",
      }),
    );
    return path;
  }

  requestsTo(prefix: string): Received[] {
    return this.received.filter((r) => r.url.startsWith(prefix));
  }

  private async serve(request: IncomingMessage, response: ServerResponse): Promise<void> {
    let body = "";
    for await (const chunk of request) body += (chunk as Buffer).toString();
    const url = request.url ?? "";
    this.received.push({ method: request.method ?? "", url, body });
    const [status, answer] = this.answer(url, body);
    response.writeHead(status, { "content-type": "application/json" });
    response.end(JSON.stringify(answer));
  }

  private answer(url: string, text: string): [number, unknown] {
    let body: Record<string, unknown> = {};
    try {
      body = JSON.parse(text || "{}") as Record<string, unknown>;
    } catch {
      return [400, { error: "bad body" }];
    }
    const email = String(body.email ?? "");
    const session = { access_token: ACCESS_TOKEN, user: { email } };
    switch (url.split("?")[0]) {
      case "/auth/v1/signup":
        // A new address must be confirmed with the e-mailed code before it has a session.
        this.pending.set(email, String(body.password ?? ""));
        return [200, { id: "new-user" }];
      case "/auth/v1/verify": {
        if (body.token !== EMAIL_CODE) return [403, { error_code: "otp_expired", msg: "Token has expired or is invalid" }];
        const password = this.pending.get(email);
        if (password !== undefined) this.accounts.set(email, password);
        this.pending.delete(email);
        return [200, session];
      }
      case "/auth/v1/token":
        if (this.accounts.get(email) !== body.password) return [400, { error_code: "invalid_credentials", msg: "Invalid login credentials" }];
        return [200, session];
      case "/auth/v1/recover":
        return [200, {}];
      case "/auth/v1/user":
        return [200, { id: "user" }];
      case "/functions/v1/desktop-enroll": {
        if (body.accessToken !== ACCESS_TOKEN) return [401, { error: "bad session" }];
        this.devices.set(String(body.credentialId), String(body.publicKeySpkiPem));
        return [200, { accountId: "acct-e2e" }];
      }
      case "/functions/v1/account-status": {
        if (!this.devices.has(String(body.credentialId))) return [401, { error: "CREDENTIAL_REVOKED" }];
        const devices = [...this.devices.keys()].map((credentialId) => ({ credentialId, createdAt: "2026-12-16T09:00:00Z", lastUsedAt: null }));
        return [200, { accountId: "acct-e2e", devices }];
      }
      case "/functions/v1/desktop-revoke":
        this.devices.delete(String(body.credentialId));
        this.revoked.push(String(body.credentialId));
        return [200, { revoked: true }];
      case "/gw/v1/auth/challenge":
        this.challenge = "c".repeat(43);
        return [200, { challenge: this.challenge }];
      case "/gw/v1/classify": {
        const payload = JSON.parse(String(body.payload ?? "{}")) as { capture?: string; requestId?: string };
        const first = String(payload.capture ?? "").split("\n")[0];
        return [
          200,
          {
            requestId: payload.requestId ?? "",
            model: "priomark-large",
            items: [{ sourceId: 1, sourceText: first, title: "Renew the passport", quadrant: 2, confidence: 0.9, reason: "Important, not urgent." }],
          },
        ];
      }
      default:
        return [404, { error: "not found" }];
    }
  }
}
