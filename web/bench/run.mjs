// Runs a benchmark written in TypeScript: Vite's module runner loads it the way the web
// code is built (bundler-style imports), and its `main` gets the remaining arguments.
//
//   node bench/run.mjs <module.ts> [arguments...]      (from web/)
import { resolve } from "node:path";
import { runnerImport } from "vite";

const [file, ...args] = process.argv.slice(2);
try {
  const { module } = await runnerImport(resolve(file));
  await module.main(args);
} catch (error) {
  console.error(error instanceof Error ? error.message : String(error));
  process.exitCode = 1;
}
