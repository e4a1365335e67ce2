// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge/bridge";
import { memoryStorage, setWebStorage } from "../settings/storage";
import { DialogErrorBoundary, RootErrorBoundary } from "./boundaries";
import { readLastCrash } from "./report";

afterEach(() => {
  setWebStorage(undefined);
  installBridge(undefined);
  vi.restoreAllMocks();
});

function Broken(): never {
  throw new TypeError("drawing failed at C:\\Users\\me\\a.md");
}

describe("error boundaries", () => {
  it("replaces a failing dialog, records it as a dialog failure, and closes", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge(null);
    const storage = memoryStorage();
    setWebStorage(storage);
    const onClose = vi.fn();
    render(
      <DialogErrorBoundary onClose={onClose}>
        <Broken />
      </DialogErrorBoundary>,
    );
    expect(screen.queryAllByRole("dialog", { name: "This window stopped working" })).toHaveLength(1);
    expect(screen.getByRole("dialog").textContent).toContain("drawing failed at C:\\Users\\me\\a.md");
    expect(readLastCrash(storage)).toMatchObject({ source: "dialog", name: "TypeError", message: "drawing failed at <path>" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("shows the recovery screen with a copyable report when the window fails", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge(null);
    setWebStorage(memoryStorage());
    render(
      <RootErrorBoundary>
        <Broken />
      </RootErrorBoundary>,
    );
    expect(screen.queryAllByRole("heading", { name: "Something broke in the interface" })).toHaveLength(1);
    expect(screen.getByText("Priomark AI error report", { exact: false }).textContent).toContain("Where: The interface stopped and showed the recovery screen");
    expect((screen.getByRole("button", { name: "Reload the interface" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
