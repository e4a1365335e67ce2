import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Builds the views' test page; the browser tests serve the output from a local server.
export default defineConfig({
  root: fileURLToPath(new URL("./harness", import.meta.url)),
  base: "./",
  plugins: [react()],
  logLevel: "warn",
  build: {
    outDir: fileURLToPath(new URL("./.harness-dist", import.meta.url)),
    emptyOutDir: true,
    rollupOptions: {
      input: {
        views: fileURLToPath(new URL("./harness/index.html", import.meta.url)),
        app: fileURLToPath(new URL("./harness/app.html", import.meta.url)),
      },
    },
  },
});
