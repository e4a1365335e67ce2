// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";
import { DropdownSelect } from "./DropdownSelect";

function Frame({ busy = false, onClose = () => {} }: { busy?: boolean; onClose?: () => void }) {
  return (
    <div className="desktop-shell">
      <section className="app-frame">
        <header className="title-bar">
          <div className="title-actions">
            <button type="button">Settings</button>
            <button type="button" data-window-control="true">
              Minimize
            </button>
          </div>
        </header>
        <nav className="view-bar">
          <button type="button">Outside</button>
        </nav>
      </section>
      <Modal title="Sample" onClose={onClose} closeDisabled={busy}>
        <input aria-label="First" />
        <input aria-label="Second" data-autofocus="true" />
        <button type="button">Last</button>
      </Modal>
    </div>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function flushOpen() {
  act(() => {
    vi.runOnlyPendingTimers();
  });
}

describe("Modal", () => {
  it("focuses the marked element first and traps Tab and Shift+Tab", () => {
    render(<Frame />);
    flushOpen();
    expect(document.activeElement).toBe(screen.getByLabelText("Second"));
    screen.getByText("Last").focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close Sample" }));
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("Last"));
    screen.getByRole("button", { name: "Close Sample" }).focus();
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("Last"));
  });

  it("makes the background unreachable but keeps the title bar and window buttons", () => {
    const { unmount } = render(<Frame />);
    flushOpen();
    expect(document.querySelector(".view-bar")!.hasAttribute("inert")).toBe(true);
    expect(document.querySelector(".title-bar")!.hasAttribute("inert")).toBe(false);
    expect(screen.getByText("Settings").hasAttribute("inert")).toBe(true);
    expect(screen.getByText("Minimize").hasAttribute("inert")).toBe(false);
    unmount();
    expect(document.querySelector(".view-bar")).toBeNull();
  });

  it("closes on Escape and on a click that starts and ends on the backdrop", () => {
    const onClose = vi.fn();
    render(<Frame onClose={onClose} />);
    flushOpen();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    const layer = document.querySelector(".modal-layer")!;
    // A selection dragged out of the card ends over the backdrop: not a close.
    fireEvent.mouseDown(screen.getByLabelText("First"));
    fireEvent.click(layer);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(layer);
    fireEvent.click(layer);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("while busy ignores Escape and backdrop clicks and has no close button; after it refocuses the first-focus element", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Frame busy onClose={onClose} />);
    flushOpen();
    expect(screen.queryByRole("button", { name: "Close Sample" })).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    const layer = document.querySelector(".modal-layer")!;
    fireEvent.mouseDown(layer);
    fireEvent.click(layer);
    expect(onClose).not.toHaveBeenCalled();
    screen.getByText("Last").focus();
    rerender(<Frame busy={false} onClose={onClose} />);
    flushOpen();
    expect(document.activeElement).toBe(screen.getByLabelText("Second"));
  });

  it("gives focus back to the element that had it", () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
          {open ? (
            <Modal title="Sample" onClose={() => setOpen(false)}>
              <input aria-label="Field" data-autofocus="true" />
            </Modal>
          ) : null}
        </>
      );
    }
    render(<Opener />);
    const opener = screen.getByText("Open");
    opener.focus();
    fireEvent.click(opener);
    flushOpen();
    expect(document.activeElement).toBe(screen.getByLabelText("Field"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.activeElement).toBe(opener);
  });

  it("lets an open dropdown inside claim Escape", () => {
    const onClose = vi.fn();
    render(
      <Modal title="Sample" onClose={onClose}>
        <DropdownSelect
          ariaLabel="Pick"
          value="a"
          options={[
            { value: "a", label: "A" },
            { value: "b", label: "B" },
          ]}
          onChange={() => {}}
        />
      </Modal>,
    );
    flushOpen();
    fireEvent.click(screen.getByRole("button", { name: "Pick" }));
    expect(screen.queryAllByRole("option").map((option) => option.textContent)).toEqual(["A", "B"]);
    fireEvent.keyDown(screen.getByRole("button", { name: "Pick" }), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
