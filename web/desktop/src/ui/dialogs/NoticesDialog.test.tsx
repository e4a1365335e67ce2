// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { loadNotices } from "./notices";
import { NoticesDialog } from "./NoticesDialog";

describe("NoticesDialog", () => {
  it("loads the packaged notices and shows them unchanged in a focusable block", async () => {
    render(<NoticesDialog loadNotices={loadNotices} onClose={() => {}} />);
    expect(document.querySelector(".status-line")?.textContent).toBe("Loading...");
    // The asset is loaded on demand, which can take a moment on a busy machine.
    const block = await screen.findByLabelText("Licence texts", undefined, { timeout: 10_000 });
    expect(block.tagName).toBe("PRE");
    expect(block.getAttribute("tabindex")).toBe("0");
    expect(block.textContent).toContain("react-dom");
    expect(block.textContent).toContain("lucide-react");
  });

  it("shows a failure in its problem line", async () => {
    render(<NoticesDialog loadNotices={() => Promise.reject(new Error("chunk missing"))} onClose={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toBe("chunk missing");
  });

  it("falls back to its own sentence", async () => {
    render(<NoticesDialog loadNotices={() => Promise.reject(null)} onClose={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toBe("The notices could not be loaded.");
  });
});

describe("the packaged notices", () => {
  it("name every component the window ships with, at its installed version", async () => {
    const { readFileSync } = await import("node:fs");
    const { createRequire } = await import("node:module");
    const { resolve } = await import("node:path");
    const manifest = resolve(process.cwd(), "package.json");
    const require = createRequire(manifest);
    const text = await loadNotices();
    const shipped = Object.keys(JSON.parse(readFileSync(manifest, "utf8")).dependencies);
    for (const name of [...shipped, "scheduler"]) {
      const { version } = require(`${name}/package.json`) as { version: string };
      // When this fails, run node desktop/src/ui/dialogs/make-notices.mjs in web/.
      expect(text).toContain(`${name} ${version} `);
    }
  });
});
