// The browser vault in Debian's Chromium, on real folders of the origin-private file
// system, through the same contract as every other vault kind.

import { createServer, type Server } from "node:http";
import { fileURLToPath } from "node:url";
import { chromium, type Browser } from "playwright-core";
import { build, type Rollup } from "vite";
import { VAULT_CONTRACT } from "../../../markdown-store/contract/vaultContract";
import type { PageOutcome } from "./testing/browser-contract-page";

const ENTRY = fileURLToPath(new URL("./testing/browser-contract-page.ts", import.meta.url));
const PAGE = '<!doctype html><meta charset="utf-8"><script src="/contract.js"></script>';

async function bundle(): Promise<string> {
  const output = (await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: ENTRY, formats: ["iife"], name: "vaultContractPage", fileName: () => "contract.js" },
    },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[];
  const [first] = Array.isArray(output) ? output : [output];
  return first.output[0].code;
}

/** Serves the page and its script on the loopback address, which counts as a secure origin. */
async function serve(script: string): Promise<{ server: Server; url: string }> {
  const server = createServer((request, response) => {
    const isScript = request.url === "/contract.js";
    response.writeHead(200, { "content-type": isScript ? "text/javascript" : "text/html" });
    response.end(isScript ? script : PAGE);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return { server, url: `http://127.0.0.1:${port}/` };
}

describe("the browser vault in Chromium", () => {
  let browser: Browser | undefined;
  let server: Server | undefined;

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => server?.close(done) ?? done(undefined));
  });

  it("passes the vault contract on origin-private folders", async () => {
    const served = await serve(await bundle());
    server = served.server;
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
    });
    const page = await browser.newPage();
    await page.goto(served.url);
    const outcome = await page.evaluate(
      () => (globalThis as unknown as { runVaultContract: () => Promise<PageOutcome> }).runVaultContract(),
    );
    expect(outcome.failures).toEqual([]);
    // Every case of the contract's table ran, so no failure means every case passed.
    expect(outcome.ran).toEqual(VAULT_CONTRACT.map((contractCase) => contractCase.name));
    expect(outcome.supported).toBe(true);
  }, 120_000);
});
