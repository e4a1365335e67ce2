// @vitest-environment jsdom
import { createHash } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge, invoke, isShellPresent, message, subscribe, SHELL_MISSING } from "./bridge";
import { FakeBridge, folderGoneText, rootNotChosenText } from "./fake-bridge";
import { sha256Hex } from "../../../markdown-store/sha256";

afterEach(() => installBridge(undefined));

describe("bridge", () => {
  it("answers the fixed text outside the shell", async () => {
    installBridge(null);
    expect(isShellPresent()).toBe(false);
    await expect(invoke("vault_default_root")).rejects.toBe(SHELL_MISSING);
  });

  it("uses the injected bridge of the page", async () => {
    const fake = new FakeBridge();
    Object.defineProperty(window, "__PRIOMARK_BRIDGE__", { value: fake, configurable: true });
    try {
      expect(isShellPresent()).toBe(true);
      await expect(invoke("vault_default_root")).resolves.toBe("/home/user/Documents/Priomark AI");
    } finally {
      delete (window as { __PRIOMARK_BRIDGE__?: unknown }).__PRIOMARK_BRIDGE__;
    }
  });

  it("ends a subscription that settles after its holder went away", async () => {
    const fake = new FakeBridge();
    installBridge(fake);
    const handler = vi.fn();
    const dispose = subscribe("vault-changed", handler);
    dispose();
    await vi.waitFor(() => expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(1));
    expect(fake.listenerCount("vault-changed")).toBe(0);
    fake.emit("vault-changed");
    expect(handler).not.toHaveBeenCalled();
  });

  it("delivers events until disposed, then unlistens once", async () => {
    const fake = new FakeBridge();
    installBridge(fake);
    const handler = vi.fn();
    const dispose = subscribe("vault-changed", handler);
    await vi.waitFor(() => expect(fake.listenerCount("vault-changed")).toBe(1));
    fake.emit("vault-changed");
    expect(handler).toHaveBeenCalledTimes(1);
    dispose();
    dispose();
    await vi.waitFor(() => expect(fake.listenerCount("vault-changed")).toBe(0));
    expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("reports a failed subscription", async () => {
    const fake = new FakeBridge();
    installBridge(fake);
    fake.failNext("plugin:event|listen", "no events here");
    const onError = vi.fn();
    subscribe("vault-changed", () => {}, onError);
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith("no events here"));
  });

  it("sends message boxes with only the given options", async () => {
    const fake = new FakeBridge();
    installBridge(fake);
    fake.messageAnswers.push("Yes");
    await expect(message("Sure?", { kind: "warning", buttons: "YesNo" })).resolves.toBe("Yes");
    expect(fake.messages).toEqual([{ message: "Sure?", kind: "warning", buttons: "YesNo" }]);
  });
});

describe("sha256Hex", () => {
  it.each(["", "abc", "ü".repeat(100), "x".repeat(55), "x".repeat(56), "x".repeat(64), "\uFEFFtitle"])(
    "matches the platform hash for %#",
    (text) => {
      const bytes = new TextEncoder().encode(text);
      expect(sha256Hex(bytes)).toBe(createHash("sha256").update(bytes).digest("hex"));
    },
  );
});

describe("fake vault commands", () => {
  const root = "/home/user/Documents/Priomark AI";
  const hashOf = (text: string) => createHash("sha256").update(text).digest("hex");
  let clock = 1_700_000_000_123;
  const make = () => {
    clock = 1_700_000_000_123;
    const fake = new FakeBridge({ now: () => clock });
    return fake;
  };
  const write = (fake: FakeBridge, args: Record<string, unknown>) =>
    fake.invoke("vault_write_text_file", { rootPath: root, previousPath: null, expectedContentHash: null, ...args });

  it("refuses folders that are not allowed, with the registry's sentences", async () => {
    const fake = make();
    await expect(fake.invoke("vault_ensure", { rootPath: "/tmp/x" })).rejects.toBe(rootNotChosenText("/tmp/x"));
    await expect(fake.invoke("vault_ensure", { rootPath: "relative" })).rejects.toBe("Vault path must be absolute.");
    await expect(fake.invoke("vault_ensure", { rootPath: "/tmp/../x" })).rejects.toMatch(/not written plainly/);
    await expect(fake.invoke("vault_ensure", {})).rejects.toBe(
      "invalid args `rootPath` for command `vault_ensure`: command vault_ensure missing required key rootPath",
    );
    await expect(fake.invoke("vault_ensure", { rootPath: `${root}/` })).resolves.toBe(false);
    await expect(fake.invoke("vault_ensure", { rootPath: root })).resolves.toBe(true);
  });

  it("reads task files with hashes, sorted, conflict copies apart", async () => {
    const fake = make();
    fake.writeFile(`${root}/Tasks/active/b.md`, "B", 5);
    fake.writeFile(`${root}/Archive/a.md`, "A", 6);
    fake.writeFile(`${root}/Tasks/active/b.conflict-1.md`, "C");
    fake.writeFile(`${root}/Tasks/active/.hidden.md`, "H");
    fake.writeFile(`${root}/Tasks/active/x.MD`, "X");
    fake.writeFile(`${root}/Tasks/active/bad.md`, new Uint8Array([0xff, 0xfe]));
    const read = (await fake.invoke("vault_read_markdown_files", { rootPath: root })) as {
      files: { path: string; contentHash: string; mtimeMs: number }[];
      errors: string[];
    };
    expect(read.files.map((f) => f.path)).toEqual(["Archive/a.md", "Tasks/active/b.md"]);
    expect(read.files[1]).toMatchObject({ contentHash: hashOf("B"), mtimeMs: 5 });
    expect(read.errors).toEqual([
      "Tasks/active/bad.md: Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.",
    ]);
    const copies = (await fake.invoke("vault_list_conflict_copies", { rootPath: root })) as { files: { path: string }[] };
    expect(copies.files.map((f) => f.path)).toEqual(["Tasks/active/b.conflict-1.md"]);
    fake.removeTree(root);
    await expect(fake.invoke("vault_read_markdown_files", { rootPath: root })).rejects.toBe(folderGoneText(root));
  });

  it("writes with the native guards", async () => {
    const fake = make();
    const path = "Tasks/active/x.md";
    expect(await write(fake, { relativePath: path, content: "one" })).toEqual({
      written: true, conflictPath: null, displacedPath: null, contentHash: hashOf("one"), mtimeMs: clock,
    });
    // A matching hash (any case, blanks around it) replaces quietly.
    expect(
      await write(fake, { relativePath: path, content: "two", previousPath: path, expectedContentHash: ` ${hashOf("one").toUpperCase()} ` }),
    ).toMatchObject({ written: true, conflictPath: null });
    // A stale hash keeps the outside version as a conflict copy.
    fake.writeFile(`${root}/${path}`, "outside");
    expect(
      await write(fake, { relativePath: path, content: "three", previousPath: path, expectedContentHash: hashOf("two") }),
    ).toMatchObject({ written: true, conflictPath: `Tasks/active/x.conflict-${clock}.md` });
    expect(fake.readFile(`${root}/Tasks/active/x.conflict-${clock}.md`)).toBe("outside");
    // A file deleted outside is not written again when a hash protects it.
    fake.removeFile(`${root}/${path}`);
    expect(
      await write(fake, { relativePath: path, content: "four", previousPath: path, expectedContentHash: ` ${hashOf("three")}` }),
    ).toEqual({ written: false, conflictPath: null, displacedPath: null, contentHash: hashOf("three"), mtimeMs: 0 });
    expect(fake.hasFile(`${root}/${path}`)).toBe(false);
  });

  it("keeps a different file at the target when moving or writing without protection", async () => {
    const fake = make();
    fake.writeFile(`${root}/Tasks/active/a.md`, "A");
    fake.writeFile(`${root}/Tasks/active/b.md`, "B");
    expect(
      await write(fake, { relativePath: "Tasks/active/b.md", content: "A2", previousPath: "Tasks/active/a.md", expectedContentHash: hashOf("A") }),
    ).toMatchObject({ displacedPath: `Tasks/active/b.conflict-${clock}.md`, conflictPath: null });
    expect(fake.hasFile(`${root}/Tasks/active/a.md`)).toBe(false);
    clock += 1;
    expect(await write(fake, { relativePath: "Tasks/active/b.md", content: "new" })).toMatchObject({
      displacedPath: `Tasks/active/b.conflict-${clock}.md`,
    });
    expect(await write(fake, { relativePath: "Tasks/active/b.md", content: "new" })).toMatchObject({ displacedPath: null });
  });

  it.each([
    ["Notes/x.md", "Not a task file: Notes/x.md"],
    ["/Tasks/x.md", "Path must be relative: /Tasks/x.md"],
    ["Tasks/../x.md", "Unsafe path component in: Tasks/../x.md"],
    ["Tasks/active/CON.md", "Unsafe path component in: Tasks/active/CON.md"],
    ["Tasks/a:b.md", "Unsafe path component in: Tasks/a:b.md"],
  ])("refuses the write to %s", async (relativePath, error) => {
    await expect(write(make(), { relativePath, content: "x" })).rejects.toBe(error);
  });

  it("moves deleted files to the trash under unique names and removes them again", async () => {
    const fake = make();
    fake.writeFile(`${root}/Tasks/active/x.md`, "1");
    await fake.invoke("vault_delete_task_file", { rootPath: root, relativePath: "Tasks/active/x.md" });
    fake.writeFile(`${root}/Tasks/active/x.md`, "2");
    await fake.invoke("vault_delete_task_file", { rootPath: root, relativePath: "Tasks/active/x.md" });
    await fake.invoke("vault_delete_task_file", { rootPath: root, relativePath: "Tasks/active/x.md" });
    const seconds = Math.floor(clock / 1000);
    const trash = (await fake.invoke("vault_list_trash", { rootPath: root })) as { name: string }[];
    expect(trash.map((t) => t.name)).toEqual([`x--deleted-${seconds}-2.md`, `x--deleted-${seconds}.md`]);
    await expect(fake.invoke("vault_remove_trash_file", { rootPath: root, name: "../x.md" })).rejects.toBe(
      "../x.md is not a file in the trash.",
    );
    await fake.invoke("vault_remove_trash_file", { rootPath: root, name: `x--deleted-${seconds}.md` });
    await fake.invoke("vault_remove_trash_file", { rootPath: root, name: "gone.md" });
    expect(await fake.invoke("vault_list_trash", { rootPath: root })).toHaveLength(1);
    await expect(
      fake.invoke("vault_delete_task_file", { rootPath: root, relativePath: ".priomark/matrices.json" }),
    ).rejects.toBe("Not a task file: .priomark/matrices.json");
  });

  it("adopts remembered folders once", async () => {
    const fake = make();
    fake.mkdirs("/data/Vault/Tasks");
    expect(await fake.invoke("vault_adopt_roots", { paths: ["rel", "/data/Vault", "/data/none"] })).toEqual(["/data/Vault"]);
    expect(await fake.invoke("vault_adopt_roots", { paths: ["/data/Vault"] })).toEqual([]);
    await expect(fake.invoke("vault_ensure", { rootPath: "/data/vault" })).resolves.toBe(true);
  });
});
