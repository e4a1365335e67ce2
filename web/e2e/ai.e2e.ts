// Provider keys and cloud classification through the real app: the key goes into a real
// GNOME Keyring on the test's session bus, the classification goes to a fake vendor on
// loopback (the app is a test build, which lets PRIOMARK_TEST_VENDOR_URL_OPENAI point
// there), and the key shows up masked and in no log line.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, makeHome, readLog, removeHome, stopKeyring, unlockKeyring, type AppHome, type Session } from "./harness";

const KEY = `sk-e2e-${"k".repeat(48)}`;
const ANSWER = JSON.stringify({
  items: [{ sourceId: 1, sourceText: "pay rent", title: "Pay rent", quadrant: 1, confidence: 0.9, reason: "Due today." }],
});

interface Seen {
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

describe("AI provider keys and cloud classification", () => {
  let home: AppHome;
  let keyring: number | undefined;
  let driver: Driver;
  let app: Session;
  let vendor: Server;
  const seen: Seen[] = [];

  beforeAll(async () => {
    home = makeHome();
    keyring = await unlockKeyring(home);
    vendor = createServer((request, response) => {
      let body = "";
      request.on("data", (chunk: Buffer) => (body += chunk.toString()));
      request.on("end", () => {
        seen.push({ url: request.url ?? "", headers: request.headers, body });
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify({ output_text: ANSWER }));
      });
    });
    await new Promise<void>((done) => vendor.listen(0, "127.0.0.1", done));
    const address = vendor.address();
    const port = typeof address === "object" && address ? address.port : 0;
    home.env.PRIOMARK_TEST_VENDOR_URL_OPENAI = `http://127.0.0.1:${port}`;
    driver = await Driver.start(home);
    app = await driver.launch();
  });

  afterAll(async () => {
    await app?.end();
    await driver?.stop();
    await new Promise((done) => vendor?.close(done));
    await stopKeyring(home, keyring);
    removeHome(home);
  });

  it("saves a key, classifies with it and shows it only masked", async () => {
    const saved = await app.invoke("ai_save_provider_key", { provider: "openai", key: `  ${KEY}\n` });
    expect(saved.ok).toBe(true);
    const state = (saved as { value: { supported: boolean; providers: { id: string; hasKey: boolean; masked: string }[] } }).value;
    expect(state.supported).toBe(true);
    expect(state.providers.find((p) => p.id === "openai")).toMatchObject({ hasKey: true, masked: "sk-e...kkkk" });

    const classified = await app.invoke("ai_classify_tasks", {
      provider: "openai",
      text: "pay rent",
      localModel: "",
      localBaseUrl: "",
      localRuntimeMode: "",
      segmentation: "atomize",
      locale: "",
      timeZone: "",
    });
    expect(classified).toEqual({
      ok: true,
      value: {
        provider: "openai",
        label: "OpenAI",
        model: "gpt-5.4-mini",
        items: [{ title: "Pay rent", quadrant: 1, confidence: 0.9, reason: "Due today.", sourceId: 1, sourceText: "pay rent" }],
      },
    });
    expect(seen).toHaveLength(1);
    expect(seen[0].url).toBe("/v1/responses");
    expect(seen[0].headers.authorization).toBe(`Bearer ${KEY}`);

    const again = await app.invoke("ai_provider_key_state");
    expect(JSON.stringify(again)).not.toContain(KEY);
    expect(JSON.stringify(again)).toContain("sk-e...kkkk");

    const deleted = await app.invoke("ai_delete_provider_key", { provider: "openai" });
    expect((deleted as { value: { providers: { id: string; hasKey: boolean }[] } }).value.providers[1]).toMatchObject({
      id: "openai",
      hasKey: false,
    });
    for (const line of readLog(home)) expect(line).not.toContain(KEY.slice(7));
  });
});
