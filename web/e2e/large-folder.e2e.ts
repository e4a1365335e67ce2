// A task folder whose read reaches the page in answers of several megabytes: the app opens
// it at start with every task in its quadrant, and the read, in parts or whole, hands the
// page each file exactly as it is on disk.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { vaultHome } from "../bench/open-vault";
import { generatedTasks } from "../bench/vault";
import type { KeyMap } from "../core";
import { renderYaml, writtenFrontmatter } from "../markdown-store";
import { waitFor, type Session } from "./harness";
import { taskFilePaths } from "./vault-files";

const TASKS = 2500;
let vault: Awaited<ReturnType<typeof vaultHome>>;
let app: Session;

beforeAll(async () => {
  vault = await vaultHome(TASKS);
  app = await vault.driver.launch();
}, 120_000);

afterAll(async () => {
  await app?.end();
  await vault?.done();
});

// Runs in the page: the folder's read through the page's bridge, in parts as the app asks
// for it or whole, as [path, text] pairs and the size of the largest answer.
const READ = `
  const [rootPath, inParts, done] = arguments;
  const bridge = window.__PRIOMARK_BRIDGE__;
  const read = (args) => bridge.invoke("vault_read_markdown_files", { rootPath, ...args });
  const run = async () => {
    const answers = [];
    // In parts: a small first one, then the rest in an answer of over a megabyte.
    const first = await read(inParts ? { count: 100 } : {});
    answers.push(first);
    if (inParts) {
      for (let from = first.files.length; from < first.total; from += 2400) {
        answers.push(await read({ readId: first.readId, from, count: 2400 }));
      }
    }
    // A file's text comes in the file's record, or as its slice of the answer's texts.
    const text = (file, texts) =>
      file.content ?? (file.contentAt ? texts.slice(file.contentAt[0], file.contentAt[0] + file.contentAt[1]) : null);
    // A file whose frontmatter the page writes again from its key map comes as the text after
    // it, with the map or, keyed as a new file, the map's values. They go back as JSON text:
    // the driver's own objects do not keep key order.
    const files = answers.flatMap((answer) =>
      answer.files.map((file) => [
        file.path,
        text(file, answer.texts),
        file.bodyOnly === true ? JSON.stringify([file.frontmatter ?? null, file.frontmatterValues ?? null]) : null,
      ]),
    );
    const apart = answers.reduce((count, answer) => count + answer.files.filter((file) => file.contentAt).length, 0);
    return { files, apart, errors: answers.flatMap((answer) => answer.errors), largest: Math.max(...answers.map((a) => JSON.stringify(a).length)) };
  };
  run().then(done, (error) => done({ failed: String(error) }));`;

interface Read {
  /**
   * Each file's path, its text, and when that is the body alone, the map its frontmatter is
   * written from or that map's values, as the JSON text of [map, values].
   */
  files: [string, string, string | null][];
  /** How many files came as slices of their answer's texts. */
  apart: number;
  errors: string[];
  largest: number;
  failed?: string;
}

describe("a folder of 2,500 tasks", () => {
  it("opens at start with every task in its quadrant, in the files' order", async () => {
    const counts = () =>
      app.execute<number[]>(`return [1, 2, 3, 4].map((q) => Number(document.querySelector('.quadrant[data-quadrant="' + q + '"] .task-count')?.textContent ?? "0"));`);
    await waitFor("the 2,500 tasks on the board", async () => (await counts()).reduce((sum, count) => sum + count, 0) === TASKS, 60_000);
    // The generated tasks take the quadrants in turn, each at the next position there.
    expect(await counts()).toEqual([625, 625, 625, 625]);
    const tasks = generatedTasks(TASKS);
    const firstRows = await app.execute<(string | null)[]>(
      `return [1, 2, 3, 4].map((q) => document.querySelector('.quadrant[data-quadrant="' + q + '"] [data-task-id]')?.getAttribute("data-task-id") ?? null);`,
    );
    expect(firstRows).toEqual(tasks.slice(0, 4).map((task) => task.id));
  });

  it("fills each quadrant's view with rows, and builds the rows scrolled to", async () => {
    // Per quadrant: whether the rows built reach past the bottom of its scrolling box, and
    // the position of the row at the top of the view.
    const VIEWS = `
      const [scrollTo] = arguments;
      return [1, 2, 3, 4].map((q) => {
        const box = document.querySelector('.quadrant[data-quadrant="' + q + '"] .task-scroll');
        if (scrollTo !== null) box.scrollTop = scrollTo;
        const view = box.getBoundingClientRect();
        const rows = [...box.querySelectorAll("[data-task-id]")];
        const top = rows.findIndex((row) => row.getBoundingClientRect().bottom > view.top);
        const last = rows.at(-1);
        return { filled: last !== undefined && last.getBoundingClientRect().bottom >= view.bottom, top, built: rows.length };
      });`;
    type View = { filled: boolean; top: number; built: number };
    const first = await app.execute<View[]>(VIEWS, [null]);
    expect(first.map((view) => view.filled)).toEqual([true, true, true, true]);
    expect(first.map((view) => view.top)).toEqual([0, 0, 0, 0]);
    // Far down the first quadrant, past every row built so far.
    const far = await app.execute<number>(
      `return document.querySelector('.quadrant[data-quadrant="1"] .task-scroll').scrollHeight / 2;`,
    );
    await app.execute(VIEWS, [far]);
    const scrolled = await waitFor("the rows scrolled to in the first quadrant", async () => {
      const [view] = await app.execute<View[]>(VIEWS, [null]);
      return view.filled && view.top > first[0].built ? view : null;
    });
    expect(scrolled.built).toBeLessThan(625);
  });

  // Read in parts, the files' texts (all ASCII here) come apart from the records; read
  // whole, inside them.
  it.each([
    ["in parts", true, TASKS],
    ["whole", false, 0],
  ])("hands the page every file as it is on disk when read %s", async (_, inParts, apart) => {
    // The app wrote every file, so read in parts each comes as its body after a frontmatter
    // that its map gives back line for line.
    const read = await app.executeAsync<Read>(READ, [vault.root, inParts]);
    expect(read.failed).toBeUndefined();
    expect(read.errors).toEqual([]);
    expect(read.apart).toBe(apart);
    // Answers of a megabyte or more are let go of in a way of their own on the native side.
    expect(read.largest).toBeGreaterThan(1 << 20);
    const onDisk = taskFilePaths(vault.root).sort();
    expect(read.files.map(([path]) => path).sort()).toEqual(onDisk);
    // Keyed as new files, they come with their maps' values alone.
    const maps = read.files.map(([, , sent]) => (sent === null ? null : (JSON.parse(sent) as [KeyMap | null, unknown])));
    expect(maps.filter((sent) => sent !== null && sent[0] === null).length).toBe(inParts ? TASKS : 0);
    const mapOf = ([map, values]: [KeyMap | null, unknown]) => map ?? writtenFrontmatter(values);
    const whole = ([, content]: Read["files"][number], index: number) => {
      const sent = maps[index];
      return sent === null ? content : `---\n${renderYaml(mapOf(sent)!).join("\n")}\n---\n${content}`;
    };
    const differing = read.files.filter((file, index) => whole(file, index) !== readFileSync(join(vault.root, file[0]), "utf8"));
    expect(differing.map(([path]) => path)).toEqual([]);
  });
});
