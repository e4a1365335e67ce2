// Reading and rewriting 10,000 generated task files with this store, and one task file of
// about 1 MB whose folded value runs over 149,000 lines, each against the `yaml` package's
// parse and stringify of the same frontmatter, in one run. The summary lines give the ratio
// of the means; on a busy machine compare the "min" column too. Run from web/:
// npx vitest bench --run markdown-store/bench

import fc from "fast-check";
import { bench, describe } from "vitest";
import YAML from "yaml";
import { taskArbitrary } from "../testing/arbitraries";
import { parseTaskFile, serializeTaskFile } from "../taskFile";

const FILES = fc.sample(taskArbitrary, { numRuns: 10_000, seed: 20240501 }).map((task) => serializeTaskFile(task));

function frontmatterOf(text: string): string {
  return text.slice(4, text.indexOf("\n---\n", 4));
}

describe("10,000 task files, read and written again", () => {
  bench(
    "markdown store",
    () => {
      for (const text of FILES) {
        const task = parseTaskFile(text);
        serializeTaskFile(task, task.frontmatter);
      }
    },
    { iterations: 10, warmupIterations: 3 },
  );

  bench(
    "yaml package",
    () => {
      for (const text of FILES) YAML.stringify(YAML.parse(frontmatterOf(text)));
    },
    { iterations: 10, warmupIterations: 3 },
  );
});

// A value folded over many lines once took minutes to read; read in one pass it takes about
// as long as the yaml package takes for the same text.
const FOLDED_FILE = [
  "---",
  "id: big",
  "notes_extra: >",
  ...Array.from({ length: 149_000 }, (_, index) => (index % 10 === 9 ? "" : `  ab${index % 10}`)),
  "---",
  "",
  "# Big",
  "",
].join("\n");

describe("one task file of about 1 MB with a folded value of 149,000 lines, read and written again", () => {
  bench(
    "markdown store",
    () => {
      const task = parseTaskFile(FOLDED_FILE);
      serializeTaskFile(task, task.frontmatter);
    },
    { iterations: 10, warmupIterations: 3 },
  );

  bench(
    "yaml package",
    () => {
      YAML.stringify(YAML.parse(frontmatterOf(FOLDED_FILE)));
    },
    { iterations: 10, warmupIterations: 3 },
  );
});
