// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { useContextMenuGuard } from "./contextMenuGuard";

afterEach(() => {
  installBridge(undefined);
  document.body.innerHTML = "";
});

/** Right-clicks the element marked `data-target` and answers whether the web view's menu was cancelled. */
function rightClick(html: string): boolean {
  document.body.innerHTML = html;
  const target = document.querySelector("[data-target]") ?? document.body;
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("the context-menu guard", () => {
  it.each([
    ["a button", `<button data-target>Add</button>`, true],
    ["a check box", `<input type="checkbox" data-target>`, true],
    ["a range", `<input type="range" data-target>`, true],
    ["plain page text", `<p data-target>Do First</p>`, true],
    ["a text field", `<input type="text" data-target>`, false],
    ["a field without a type", `<input data-target>`, false],
    ["a date field written in capitals", `<input type="DATE" data-target>`, false],
    ["a password field", `<input type="password" data-target>`, false],
    ["a time field", `<input type="time" data-target>`, false],
    ["a text area", `<textarea data-target></textarea>`, false],
    ["text inside an editable region", `<div contenteditable="true"><b data-target>bold</b></div>`, false],
  ])("on %s: cancelled %s", (_name, html, cancelled) => {
    installBridge(new FakeBridge());
    const hook = renderHook(() => useContextMenuGuard());
    expect(rightClick(html)).toBe(cancelled);
    hook.unmount();
    expect(rightClick(html)).toBe(false);
  });

  it("leaves the menu alone outside the desktop shell", () => {
    installBridge(null);
    renderHook(() => useContextMenuGuard());
    expect(rightClick(`<button data-target>Add</button>`)).toBe(false);
  });
});
