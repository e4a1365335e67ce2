// An installed copy of the app updates itself: the test build is installed into a temporary
// prefix and started from there, pointed at a fake release feed on loopback whose archive
// (the same installed folder, offered as version 1.2.0) is signed with a key made here. The
// user accepts the update in the title bar; the app replaces its folder and restarts into
// the new version from the same place.
import { spawnSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from "node:crypto";
import { cpSync, existsSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { alive, APP_BINARY, Driver, makeHome, readLog, removeHome, waitFor, type AppHome, type Session } from "./harness";

const NEW_VERSION = "1.2.0";

// A minisign key pair: the public-key file's base64 (the form the build setting holds) and a
// signer that writes the base64 of a prehashed ("ED") signature file.
function minisignKey(): { publicKey: string; signature: (data: Buffer, trustedComment: string) => string } {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x ?? "", "base64url");
  const keyId = randomBytes(8);
  const publicFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64")}\n`;
  const signWith = (key: KeyObject, data: Buffer) => sign(null, data, key);
  return {
    publicKey: Buffer.from(publicFile).toString("base64"),
    signature(data, trustedComment) {
      const signature = signWith(privateKey, createHash("blake2b512").update(data).digest());
      const global = signWith(privateKey, Buffer.concat([signature, Buffer.from(trustedComment)]));
      const file =
        "untrusted comment: signature from minisign secret key\n" +
        `${Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64")}\n` +
        `trusted comment: ${trustedComment}\n${global.toString("base64")}\n`;
      return Buffer.from(file).toString("base64");
    },
  };
}

function run(program: string, args: string[]): void {
  const result = spawnSync(program, args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")} failed: ${result.stderr}`);
}

describe("self-update of an installed copy", () => {
  let home: AppHome;
  let driver: Driver;
  let app: Session | undefined;
  let server: Server;
  const requested: string[] = [];
  let prefix: string;

  beforeAll(async () => {
    home = makeHome();
    prefix = join(home.root, "prefix");
    run("cmake", ["--install", dirname(APP_BINARY), "--prefix", prefix]);

    // The release: the installed folder, reporting the newer version.
    const release = join(home.root, "release");
    cpSync(join(prefix, "lib", "priomark-ai"), join(release, "priomark-ai"), { recursive: true });
    writeFileSync(join(release, "priomark-ai", ".test-version"), `${NEW_VERSION}\n`);
    const archivePath = join(home.root, "priomark-ai.tar.gz");
    run("tar", ["-czf", archivePath, "-C", release, "priomark-ai"]);
    const archive = readFileSync(archivePath);

    const key = minisignKey();
    server = createServer((request, response) => {
      requested.push(request.url ?? "");
      const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
      if (request.url === "/latest.json") {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(
          JSON.stringify({
            version: NEW_VERSION,
            notes: "A newer board",
            pub_date: "2026-12-01T10:00:00Z",
            platforms: {
              "linux-x86_64": {
                url: `${base}/priomark-ai.tar.gz`,
                signature: key.signature(archive, `timestamp:1765000000\tfile:priomark-ai.tar.gz\tversion:${NEW_VERSION}`),
              },
            },
          }),
        );
      } else if (request.url === "/priomark-ai.tar.gz") {
        response.writeHead(200, { "content-type": "application/gzip", "content-length": archive.length });
        response.end(archive);
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    const port = (server.address() as { port: number }).port;
    home.env.PRIOMARK_TEST_UPDATE_ENDPOINT = `http://127.0.0.1:${port}/latest.json`;
    home.env.PRIOMARK_TEST_UPDATE_PUBKEY = key.publicKey;
    driver = await Driver.start(home);
  });

  afterAll(async () => {
    // The restarted app is no longer the driver's: it is ended here.
    if (app && alive(app.pid)) {
      app.kill("SIGTERM");
      await waitFor("the app to stop", () => !alive(app!.pid), 30000);
    }
    await driver?.stop();
    await new Promise((done) => server?.close(done));
    removeHome(home);
  });

  it("offers the newer version, installs it on the user's yes and restarts into it in place", async () => {
    const installedBinary = realpathSync(join(prefix, "lib", "priomark-ai", "priomark-ai"));
    app = await driver.launch(["--automation"], join(prefix, "bin", "priomark-ai"));
    expect(realpathSync(`/proc/${app.pid}/exe`)).toBe(installedBinary);
    expect(realpathSync(join(prefix, "bin", "priomark-ai"))).toBe(installedBinary);

    // The desktop entry starts the installed app, names its icon, and its window class is
    // the window's own, so the launcher matches the running window to it.
    const entry = readFileSync(join(prefix, "share", "applications", "com.priomarkai.dedu.desktop"), "utf8");
    expect(entry).toContain(`\nExec="${join(prefix, "bin", "priomark-ai")}"\n`);
    expect(entry).toContain("\nIcon=com.priomarkai.dedu\n");
    for (const icon of ["scalable/apps/com.priomarkai.dedu.svg", "48x48/apps/com.priomarkai.dedu.png", "256x256/apps/com.priomarkai.dedu.png"]) {
      expect(existsSync(join(prefix, "share", "icons", "hicolor", icon)), icon).toBe(true);
    }
    const wmClass = /\nStartupWMClass=(.*)\n/.exec(entry)?.[1];
    const windows = spawnSync("xdotool", ["search", "--pid", String(app.pid)], { encoding: "utf8" }).stdout.split("\n").filter(Boolean);
    const classes = windows.map((id) => spawnSync("xprop", ["-id", id, "WM_CLASS"], { encoding: "utf8" }).stdout.trim());
    expect(classes).toContain(`WM_CLASS(STRING) = "${wmClass}", "${wmClass}"`);

    // The check runs 15 seconds after start.
    const button = await app.find(".updateBtn", 60000);
    expect(await app.execute<string>(`return document.querySelector(".updateBtn").title;`)).toBe(
      `Priomark AI ${NEW_VERSION} is ready. Click to restart and update.`,
    );
    await app.click(button);

    // The new version writes its start line only once it runs as the app's one instance.
    const startLine = `INFO Priomark AI ${NEW_VERSION} started`;
    await waitFor("the new version's start line", () => readLog(home).some((line) => line.endsWith(startLine)), 90000).catch(
      (error: Error) => {
        throw new Error(`${error.message}; the log:\n${readLog(home).join("\n")}`);
      },
    );
    const messages = readLog(home).map((line) => line.slice(line.indexOf(" ") + 1));
    const installing = messages.indexOf(`INFO Installing update ${NEW_VERSION}`);
    const installed = messages.indexOf("INFO Update installed; restarting into it");
    expect(messages[0]).toBe("INFO Priomark AI 1.1.2 started");
    expect(installing).toBeGreaterThan(0);
    expect(installed).toBeGreaterThan(installing);
    expect(messages.indexOf(startLine)).toBeGreaterThan(installed);

    // The same process, now the new binary, from the same place.
    expect(alive(app.pid)).toBe(true);
    expect(realpathSync(`/proc/${app.pid}/exe`)).toBe(installedBinary);
    expect(readFileSync(join(prefix, "lib", "priomark-ai", ".test-version"), "utf8")).toBe(`${NEW_VERSION}\n`);
    // Nothing was left beside the folder.
    expect(readdirSync(join(prefix, "lib"))).toEqual(["priomark-ai"]);
    expect(requested).toEqual(["/latest.json", "/latest.json", "/priomark-ai.tar.gz"]);
  });
});
