// Reading and rewriting 10,000 generated task files with this store, against the `yaml`
// package's parse and stringify of the same frontmatter, in one run. The summary line
// gives the ratio of the means; on a busy machine compare the "min" column too. Run from
// web/: npx vitest bench --run markdown-store/bench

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
