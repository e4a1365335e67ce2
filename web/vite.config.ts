import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The app is served from its own scheme inside the desktop shell, so every asset
// path stays absolute from the root and nothing is loaded from outside.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  server: { port: 5173, strictPort: true },
  test: {
    globals: true,
    include: ["core/**/*.test.ts", "i18n/**/*.test.ts", "markdown-store/**/*.test.ts", "desktop/**/*.test.{ts,tsx}"],
    environment: "node",
    // CI machines have two cores; a jsdom file's first test can take seconds to start.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
