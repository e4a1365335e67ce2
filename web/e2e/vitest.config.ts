import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// End-to-end tests of the real app. The files run one after another: the app is a single
// instance per D-Bus session, so two files must never start it at the same time.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  cacheDir: fileURLToPath(new URL("../node_modules/.vite-e2e", import.meta.url)),
  test: {
    include: ["**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
