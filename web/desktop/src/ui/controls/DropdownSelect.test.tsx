// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DropdownSelect } from "./DropdownSelect";

const OPTIONS = [
  { value: "a", label: "Alpha" },
  { value: "b", label: "Beta" },
  { value: "c", label: "Gamma" },
];

async function nextFrame() {
  await act(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));
  });
}

function setup(value = "b") {
  const onChange = vi.fn();
  render(<DropdownSelect ariaLabel="Pick" value={value} options={OPTIONS} onChange={onChange} />);
  return { onChange, trigger: screen.getByRole("button", { name: "Pick" }) };
}

describe("DropdownSelect", () => {
  it("shows the selected label, or the first option's for an unknown value", () => {
    setup("c");
    expect(screen.getByRole("button", { name: "Pick" }).textContent).toContain("Gamma");
  });

  it("falls back to the first option's label", () => {
    setup("zzz");
    expect(screen.getByRole("button", { name: "Pick" }).textContent).toContain("Alpha");
  });

  it.each([
    ["ArrowDown", "Gamma"],
    ["ArrowUp", "Alpha"],
    ["Enter", "Beta"],
    [" ", "Beta"],
  ])("%s on the button opens and focuses %s", async (key, label) => {
    const { trigger } = setup();
    fireEvent.keyDown(trigger, { key });
    await nextFrame();
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    expect(document.activeElement?.textContent).toBe(label);
  });

  it("moves between options without wrapping, Home and End, and chooses with Enter", async () => {
    const { trigger, onChange } = setup("a");
    fireEvent.keyDown(trigger, { key: "Enter" });
    await nextFrame();
    const active = () => document.activeElement as HTMLElement;
    fireEvent.keyDown(active(), { key: "ArrowUp" });
    expect(active().textContent).toBe("Alpha");
    fireEvent.keyDown(active(), { key: "End" });
    expect(active().textContent).toBe("Gamma");
    fireEvent.keyDown(active(), { key: "ArrowDown" });
    expect(active().textContent).toBe("Gamma");
    fireEvent.keyDown(active(), { key: "Home" });
    fireEvent.keyDown(active(), { key: "ArrowDown" });
    fireEvent.keyDown(active(), { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("b");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("marks the selected option and closes on a press outside", () => {
    const { trigger } = setup("b");
    fireEvent.click(trigger);
    const selected = screen.getByRole("option", { selected: true });
    expect(selected.textContent).toBe("Beta");
    expect(selected.getAttribute("data-dropdown-option")).toBe("true");
    expect(document.activeElement).not.toBe(selected);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("Escape closes the list and returns focus to the button", async () => {
    const { trigger } = setup();
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    await nextFrame();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it.each([["ArrowDown"], ["ArrowUp"], ["Enter"]])(
    "keeps the upward placement when %s moves into a list opened by a click",
    async (key) => {
      // The button sits near the bottom of the window, so the list opens upward.
      const heights = { innerHeight: window.innerHeight };
      Object.defineProperty(window, "innerHeight", { configurable: true, value: 600 });
      const rect = vi
        .spyOn(HTMLElement.prototype, "getBoundingClientRect")
        .mockReturnValue({ top: 540, bottom: 568, left: 0, right: 100, width: 100, height: 28, x: 0, y: 540 } as DOMRect);
      const scroll = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(120);
      try {
        const { trigger } = setup();
        fireEvent.click(trigger);
        expect(screen.getByRole("listbox").className).toContain("is-above");
        fireEvent.keyDown(trigger, { key });
        await nextFrame();
        expect(screen.getByRole("listbox").className).toContain("is-above");
      } finally {
        rect.mockRestore();
        scroll.mockRestore();
        Object.defineProperty(window, "innerHeight", { configurable: true, value: heights.innerHeight });
      }
    },
  );
});
