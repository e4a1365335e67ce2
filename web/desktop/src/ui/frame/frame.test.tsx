// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatVaultMessage } from "../../../../markdown-store";
import { ErrorBand } from "./ErrorBand";
import { TitleBar, type TitleBarProps } from "./TitleBar";
import { ViewBar, type ViewBarProps } from "./ViewBar";

describe("ErrorBand", () => {
  const conflict = formatVaultMessage("externalChange", { path: "a.md", conflictPath: "a.conflict-1.md", savedPath: "a.md" });
  const permission = formatVaultMessage("rootNotChosen", { path: "/home/me/Tasks" });

  it("offers the conflict review and the folder choice, with the folder of the first such line", () => {
    const onReviewConflicts = vi.fn();
    const onChooseFolderAgain = vi.fn();
    render(<ErrorBand errors={[conflict, permission, "plain <b>text</b>"]} onReviewConflicts={onReviewConflicts} onChooseFolderAgain={onChooseFolderAgain} />);
    expect(screen.getByRole("alert").querySelectorAll("p")).toHaveLength(3);
    expect([screen.getByRole("alert").querySelectorAll("p")[2].textContent, screen.getByRole("alert").querySelector("b")]).toEqual(["plain <b>text</b>", null]);
    fireEvent.click(screen.getByRole("button", { name: "Review conflict copies..." }));
    fireEvent.click(screen.getByRole("button", { name: "Choose the folder again..." }));
    expect(onReviewConflicts).toHaveBeenCalledTimes(1);
    expect(onChooseFolderAgain).toHaveBeenCalledWith("/home/me/Tasks");
  });

  it("offers no conflict review without a vault", () => {
    render(<ErrorBand errors={[conflict]} />);
    expect(screen.queryByRole("button", { name: "Review conflict copies..." })).toBeNull();
  });

  it("stays hidden for the dismissed text and comes back with a different one", () => {
    const { rerender } = render(<ErrorBand errors={["one"]} />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss messages" }));
    expect(screen.queryByRole("alert")).toBeNull();
    rerender(<ErrorBand errors={["one"]} />);
    expect(screen.queryByRole("alert")).toBeNull();
    rerender(<ErrorBand errors={["one", "two"]} />);
    expect(screen.getByRole("alert").textContent).toContain("two");
    rerender(<ErrorBand errors={[]} />);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("TitleBar", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function bar(overrides: Partial<TitleBarProps> = {}) {
    const props: TitleBarProps = {
      systemControls: false,
      aiOpen: false,
      onToggleAi: vi.fn(),
      onOpenSettings: vi.fn(),
      onMinimize: vi.fn(),
      onClose: vi.fn(),
      onToggleMaximize: vi.fn(async () => true),
      readMaximized: vi.fn(async () => false),
      onStartDrag: vi.fn(),
      update: null,
      updateInstalling: false,
      updateProblem: "",
      onInstallUpdate: vi.fn(),
      ...overrides,
    };
    render(<TitleBar {...props} />);
    return props;
  }

  it("starts a window drag from the bar but not from its buttons or a double-click's second press", () => {
    const props = bar();
    const heading = screen.getByRole("heading", { name: "Priomark AI" });
    fireEvent.pointerDown(heading, { button: 0, detail: 1 });
    fireEvent.pointerDown(heading, { button: 0, detail: 2 });
    fireEvent.pointerDown(screen.getByRole("button", { name: "Minimize window" }), { button: 0, detail: 1 });
    expect(props.onStartDrag).toHaveBeenCalledTimes(1);
  });

  it("toggles maximize on a double-click and shows the answer", async () => {
    const props = bar();
    await act(async () => {});
    fireEvent.doubleClick(screen.getByRole("heading", { name: "Priomark AI" }));
    await act(async () => {});
    expect(props.onToggleMaximize).toHaveBeenCalledTimes(1);
    expect([screen.queryAllByRole("button", { name: "Restore window" }).length, screen.queryAllByRole("button", { name: "Maximize window" }).length]).toEqual([1, 0]);
  });

  it("reads the maximized state once 120 ms after the last resize", async () => {
    const props = bar();
    await act(async () => {});
    expect(props.readMaximized).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event("resize"));
    act(() => vi.advanceTimersByTime(100));
    window.dispatchEvent(new Event("resize"));
    act(() => vi.advanceTimersByTime(119));
    expect(props.readMaximized).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(props.readMaximized).toHaveBeenCalledTimes(2);
  });

  it("marks only the window buttons as usable under a dialog, and drops them where the system draws its own", () => {
    bar();
    const marked = Array.from(document.querySelectorAll("[data-window-control]")).map((b) => b.getAttribute("aria-label"));
    expect(marked).toEqual(["Minimize window", "Maximize window", "Hide window to system tray"]);
  });

  it("has no window buttons with system controls, and names the settings shortcut", () => {
    bar({ systemControls: true });
    expect(document.querySelectorAll("[data-window-control]")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Open settings" }).getAttribute("title")).toBe("Settings (Ctrl+,)");
  });

  it.each([
    [false, "", "Restart to update"],
    [true, "", "Updating..."],
    [false, "The update could not be installed: offline", "Update failed, retry"],
  ])("the update button while installing=%s with problem %j reads %s", (installing, problem, text) => {
    bar({ update: { version: "2.0.0" }, updateInstalling: installing, updateProblem: problem });
    const button = screen.getByText(text).closest("button")!;
    expect(button.getAttribute("title")).toBe(problem || "Priomark AI 2.0.0 is ready. Click to restart and update.");
    expect(button.disabled).toBe(installing);
  });
});

describe("ViewBar", () => {
  function viewBar(overrides: Partial<ViewBarProps> = {}) {
    const props: ViewBarProps = {
      view: "matrix",
      onView: vi.fn(),
      matrices: [
        { id: "general", label: "General" },
        { id: "work", label: "Work" },
      ],
      activeMatrixId: "work",
      onMatrix: vi.fn(),
      onAddMatrix: vi.fn(),
      searchQuery: "#wo",
      searchCounts: { visible: 2, total: 5 },
      onSearch: vi.fn(),
      canUndo: true,
      canRedo: false,
      onUndo: vi.fn(),
      onRedo: vi.fn(),
      ...overrides,
    };
    render(<ViewBar {...props} />);
    return props;
  }

  it("shows the tabs in order, the active matrix, the count and the history state", () => {
    const props = viewBar();
    const tabs = screen.getByRole("navigation", { name: "Task views" }).querySelectorAll(".view-tab");
    expect(Array.from(tabs).map((tab) => tab.textContent)).toEqual(["Matrix", "Due", "Recurring", "Done"]);
    expect(tabs[0].getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(tabs[3]);
    expect(props.onView).toHaveBeenCalledWith("completed");
    expect(screen.getByRole("button", { name: "Select matrix space" }).textContent).toContain("Work");
    expect(document.querySelector(".search-count")?.textContent).toBe("2 of 5");
    expect((screen.getByRole("button", { name: "Redo last undone task change" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("searchbox").getAttribute("placeholder")).toBe("Search (Ctrl+F)");
  });

  it("Escape in the search box clears the query and goes no further", () => {
    const props = viewBar();
    const windowEscape = vi.fn();
    window.addEventListener("keydown", windowEscape);
    const box = screen.getByRole("searchbox");
    box.focus();
    fireEvent.keyDown(box, { key: "Escape" });
    window.removeEventListener("keydown", windowEscape);
    expect(props.onSearch).toHaveBeenCalledWith("");
    expect(document.activeElement).not.toBe(box);
    expect(windowEscape).not.toHaveBeenCalled();
  });
});
