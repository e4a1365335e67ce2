// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { describe, expect, it, vi } from "vitest";
import type { AppController } from "../controller/app-controller";
import { useControllerHarness } from "../controller/test-harness";
import { task } from "./testing/tasks";
import { AppView, type WindowOps } from "./AppView";

const harness = useControllerHarness();

const outsideShell: WindowOps = {
  minimizeWindow: async () => false,
  closeWindow: async () => false,
  toggleMaximizeWindow: async () => false,
  readWindowMaximized: async () => false,
  startWindowDrag: async () => false,
  setWindowOpacity: async () => false,
};

function Root({ controller, windowOps }: { controller: AppController; windowOps: WindowOps }) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  return <AppView controller={controller} state={state} windowOps={windowOps} />;
}

async function show(setup: (controller: AppController) => void = () => {}, windowOps: WindowOps = outsideShell) {
  const controller = await harness.started({ shell: false });
  setup(controller);
  const utils = render(<Root controller={controller} windowOps={windowOps} />);
  await act(async () => {});
  return { controller, ...utils };
}

// The first render loads the whole window, which takes a while on a busy machine.
describe("AppView", { timeout: 20_000 }, () => {
  it("offers a matrix that only tasks name, and shows general for an unknown stored matrix", async () => {
    const { controller } = await show((c) => {
      c.applyLocalMutation(() => [task("w", { matrixId: "work" })]);
      c.settings.updateAppSettings({ activeMatrixId: "nowhere" });
    });
    const selector = screen.getByRole("button", { name: "Select matrix space" });
    expect(selector.textContent).toContain("General");
    fireEvent.click(selector);
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["General", "Work"]);
    fireEvent.click(screen.getByRole("option", { name: "Work" }));
    await act(async () => {});
    expect(controller.activeMatrixId()).toBe("work");
    expect(document.querySelector('[data-task-id="w"]')).not.toBeNull();
  });

  it("filters every view by a tag query and counts the current view", async () => {
    const { controller } = await show((c) =>
      c.applyLocalMutation(() => [
        task("a", { quadrant: 1, tags: ["work"] }),
        task("b", { quadrant: 2, tags: ["home"] }),
        task("c", { quadrant: 3, due: "2024-05-10", tags: ["workshop"] }),
      ]),
    );
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "#wo" } });
    await act(async () => {});
    expect(document.querySelector(".search-count")?.textContent).toBe("2 of 3");
    expect(document.querySelector('[data-task-id="b"]')).toBeNull();
    act(() => controller.setView("due"));
    expect(document.querySelector(".search-count")?.textContent).toBe("1 of 1");
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("#wo");
    // A change made while another view is shown is on the board when it comes back.
    act(() => controller.applyLocalMutation((tasks) => [...tasks, task("d", { quadrant: 4, tags: ["work"] })]));
    act(() => controller.setView("matrix"));
    expect(document.querySelector(".search-count")?.textContent).toBe("3 of 4");
    expect(document.querySelector('[data-task-id="d"]')).not.toBeNull();
  });

  it("a tag click searches for that tag", async () => {
    await show((c) => c.applyLocalMutation(() => [task("a", { tags: ["errands"] })]));
    fireEvent.click(screen.getByRole("button", { name: "Show tasks tagged errands" }));
    await act(async () => {});
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("#errands");
  });

  it("shows the empty guide only for an empty matrix without an open add row", async () => {
    const { controller } = await show();
    expect(screen.queryAllByRole("region", { name: "Empty matrix guide" })).toHaveLength(1);
    act(() => controller.setInlineAddQuadrant(2));
    expect(screen.queryByRole("region", { name: "Empty matrix guide" })).toBeNull();
    act(() => controller.setInlineAddQuadrant(null));
    act(() => controller.applyLocalMutation(() => [task("done", { completed: true })]));
    expect(screen.queryByRole("region", { name: "Empty matrix guide" })).toBeNull();
  });

  it("hiding the guide stores the choice", async () => {
    const { controller } = await show();
    fireEvent.click(screen.getByRole("button", { name: "Don't show this again" }));
    await act(async () => {});
    expect(controller.getState().showEmptyGuide).toBe(false);
    expect(screen.queryByRole("region", { name: "Empty matrix guide" })).toBeNull();
  });

  it("says minimize and close need the desktop app outside the shell", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Minimize window" }));
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toContain("Minimize is available in the native desktop app.");
    fireEvent.click(screen.getByRole("button", { name: "Hide window to system tray" }));
    await act(async () => {});
    const band = screen.getByRole("alert");
    expect(band.querySelectorAll("p")).toHaveLength(1);
    expect(band.textContent).toContain("Close is available in the native desktop app.");
  });

  it("closing the notices returns to the settings on the About tab", async () => {
    const { controller } = await show();
    act(() => controller.openModal({ type: "notices" }));
    fireEvent.click(screen.getByRole("button", { name: "Close Third-party notices" }));
    expect(controller.getState().modal).toEqual({ type: "settings", tab: "about" });
  });

  it.each([
    ["the welcome tour", {}, undefined],
    ["the settings", { returnTo: "settings" as const }, { type: "settings", tab: "billing" }],
  ])("the Pro dialog opened from %s says this build has no Pro and closes", async (_from, request, after) => {
    const { controller } = await show();
    act(() => controller.openModal({ type: "pro", ...request }));
    const dialog = screen.getByRole("dialog", { name: "Priomark Pro" });
    expect(within(dialog).queryAllByRole("heading", { name: "Pro is not available in this build" })).toHaveLength(1);
    expect(dialog.textContent).toContain("Everything else works.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog", { name: "Priomark Pro" })).toBeNull();
    if (after) expect(controller.getState().modal).toEqual(after);
  });

  it("a failing save in the add-task dialog keeps it open with the task list unchanged", async () => {
    const { controller } = await show();
    const add = vi.spyOn(controller, "addOneTask").mockRejectedValue(new Error("disk full"));
    act(() => controller.openModal({ type: "addTask", quadrant: 3 }));
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "Pay rent" } });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Add task" }));
    await act(async () => {});
    expect(add).toHaveBeenCalledWith(expect.objectContaining({ title: "Pay rent", quadrant: 3 }));
    expect((screen.getByRole("dialog", { name: "Add Task to Q3: Urgent & Not Important" }).querySelector("input") as HTMLInputElement).value).toBe("Pay rent");
    expect(controller.getState().tasks).toEqual([]);
  });

  it("creating a matrix closes only its own dialog and leaves a queued one open", async () => {
    const { controller } = await show((c) => c.settings.updateAppSettings({ onboardingCompleted: true, onboardingVersion: 1 }));
    act(() => controller.openModal({ type: "addMatrix" }));
    act(() => controller.enqueueModal({ type: "quickCapture" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Create matrix" }));
    await act(async () => {});
    expect(controller.activeMatrixId()).toBe("school");
    expect(controller.getState().modal).toEqual({ type: "quickCapture" });
  });

  it("an add that finishes after another quadrant's field was opened leaves that field open", async () => {
    const { controller } = await show((c) => c.applyLocalMutation(() => [task("a", { quadrant: 4 })]));
    let finish = () => {};
    vi.spyOn(controller, "addOneTask").mockImplementation(() => new Promise((resolve) => (finish = () => resolve(undefined))));
    act(() => controller.setInlineAddQuadrant(1));
    const field = screen.getByRole("textbox", { name: "New task title" });
    fireEvent.change(field, { target: { value: "Call Sam" } });
    // Leaving the field for the plus button of quadrant 2 adds the typed task while that
    // quadrant's field opens.
    fireEvent.blur(field);
    act(() => controller.setInlineAddQuadrant(2));
    await act(async () => finish());
    expect(controller.getState().inlineAddQuadrant).toBe(2);
  });

  it("draws the page opaque inside the shell and at the setting in a browser", async () => {
    const { container, unmount } = await show((c) => c.settings.updateAppSettings({ matrixOpacity: 0.8, theme: "high_contrast", textSize: "largest" }));
    const shell = container.querySelector<HTMLElement>(".desktop-shell")!;
    expect(shell.style.getPropertyValue("--matrix-opacity")).toBe("0.8");
    expect(shell.style.getPropertyValue("--text-scale")).toBe("1.5");
    expect(shell.getAttribute("data-theme")).toBe("high_contrast");
    unmount();
  });

  it("a right-click on another row while the menu is open moves the menu there with its first item focused", async () => {
    await show((c) => c.applyLocalMutation(() => [task("a", { quadrant: 1 }), task("b", { quadrant: 2 })]));
    fireEvent.contextMenu(document.querySelector('[data-task-id="a"]')!, { clientX: 30, clientY: 40 });
    await act(async () => {});
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Edit" }));
    // A press on a row focuses it before its context-menu event.
    const rowB = document.querySelector<HTMLElement>('[data-task-id="b"]')!;
    rowB.focus();
    fireEvent.contextMenu(rowB, { clientX: 60, clientY: 80 });
    await act(async () => {});
    expect(screen.getByRole("menu").getAttribute("aria-label")).toBe("Actions for B");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Edit" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.activeElement).toBe(rowB);
  });

  it.each([
    ["the check", "Mark B done"],
    ["the due pill", /^Change due date for B/],
    ["a tag", "Show tasks tagged home"],
  ])("a click on %s of a row closes an open task menu", async (_control, name) => {
    await show((c) =>
      c.applyLocalMutation(() => [task("a", { quadrant: 1 }), task("b", { quadrant: 2, due: "2024-05-10", tags: ["home"] })]),
    );
    fireEvent.contextMenu(document.querySelector('[data-task-id="a"]')!, { clientX: 30, clientY: 40 });
    await act(async () => {});
    expect(screen.getByRole("menu").getAttribute("aria-label")).toBe("Actions for A");
    fireEvent.click(screen.getByRole("button", { name }));
    await act(async () => {});
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a dialog opened from the keyboard while the task menu is open closes the menu", async () => {
    const { controller } = await show((c) => c.applyLocalMutation(() => [task("a", { quadrant: 1 })]));
    fireEvent.contextMenu(document.querySelector('[data-task-id="a"]')!, { clientX: 30, clientY: 40 });
    await act(async () => {});
    fireEvent.keyDown(screen.getByRole("menuitem", { name: "Edit" }), { key: ",", ctrlKey: true });
    await act(async () => {});
    expect(controller.getState().modal).toEqual({ type: "settings" });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens the task menu on a right-click and moves the task from it", async () => {
    const { controller } = await show((c) => c.applyLocalMutation(() => [task("a", { quadrant: 2 })]));
    fireEvent.contextMenu(document.querySelector('[data-task-id="a"]')!, { clientX: 30, clientY: 40 });
    await act(async () => {});
    expect(screen.getByRole("menu").getAttribute("aria-label")).toBe("Actions for A");
    fireEvent.click(screen.getByRole("menuitem", { name: "Move to Q4 Eliminate" }));
    await act(async () => {});
    expect(controller.getState().tasks[0].quadrant).toBe(4);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
