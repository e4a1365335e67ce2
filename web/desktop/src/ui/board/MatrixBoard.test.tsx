// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import type { Task } from "../../../../core";
import { rowCallbackMocks, task } from "../testing/tasks";
import { MatrixBoard, type MatrixBoardProps } from "./MatrixBoard";
import type { ReorderAnswer } from "./types";

function board(overrides: Partial<MatrixBoardProps> = {}) {
  const a = task("a", { quadrant: 1, position: 0 });
  const b = task("b", { quadrant: 1, position: 1 });
  const props: MatrixBoardProps = {
    matrix: [
      [1, [a, b]],
      [2, []],
      [3, []],
      [4, []],
    ],
    inlineAddQuadrant: null,
    editingTaskId: null,
    expandedNotes: new Set(),
    today: "2025-03-10",
    onBeginAdd: vi.fn(),
    onCancelAdd: vi.fn(),
    onAdd: vi.fn(() => true),
    onReorder: vi.fn(),
    ...rowCallbackMocks(),
    ...overrides,
  };
  return { props, ...render(<MatrixBoard {...props} />) };
}

// The board's lists once task "a" moved from the first quadrant into the second.
function afterMove(moved: Task): MatrixBoardProps["matrix"] {
  return [
    [1, [task("b", { quadrant: 1 })]],
    [2, [moved]],
    [3, []],
    [4, []],
  ];
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));
  });
}

describe("MatrixBoard", () => {
  it.each([
    // A quadrant takes at most half the window's height; rows are guessed 40 px high.
    { height: 560, built: 7 },
    { height: 1600, built: 20 },
  ])("builds a long quadrant's first rows for half of a $height px window", ({ height, built }) => {
    const heightBefore = window.innerHeight;
    window.innerHeight = height;
    onTestFinished(() => {
      window.innerHeight = heightBefore;
    });
    const long = Array.from({ length: 60 }, (_, index) => task(`q${index}`, { quadrant: 1, position: index }));
    const { container } = board({
      matrix: [
        [1, long],
        [2, []],
        [3, []],
        [4, []],
      ],
    });
    const rows = container.querySelectorAll('[data-quadrant="1"] [data-task-id]');
    expect(rows).toHaveLength(built);
    expect(rows[0].getAttribute("data-task-id")).toBe("q0");
    expect(container.querySelector('[data-quadrant="1"] .task-stack-rest')).toBeTruthy();
  });

  it("lays out the four quadrants in order with their counts and hints", () => {
    const { container } = board();
    const quadrants = Array.from(container.querySelectorAll("[data-quadrant]"));
    expect(quadrants.map((q) => q.getAttribute("data-quadrant"))).toEqual(["1", "2", "3", "4"]);
    expect(quadrants[0].querySelector(".task-count")?.textContent).toBe("2");
    expect(quadrants[0].querySelector(".quadrant-empty-hint")).toBeNull();
    expect(quadrants[1].querySelector(".quadrant-empty-hint")?.textContent).toBe("Drop a task here or use +");
    expect(screen.getByRole("button", { name: "Add task to Schedule" }).closest("[data-quadrant]")?.getAttribute("data-quadrant")).toBe("2");
  });

  it("announces an applied keyboard move and focuses the moved row again", async () => {
    // The drop animation ends on a timer; hold it so a slow machine cannot clear the class
    // before it is looked at.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const moved: Task = task("a", { quadrant: 2, position: 0 });
    const onReorder = vi.fn(async () => ({ applied: true, task: moved }));
    const { props, rerender, container } = board({ onReorder });
    const row = container.querySelector<HTMLElement>('[data-task-id="a"]')!;
    row.focus();
    fireEvent.keyDown(row, { key: "ArrowRight", altKey: true });
    expect(onReorder).toHaveBeenCalledWith(expect.objectContaining({ id: "a" }), { kind: "keyboard", direction: "right", shiftKey: false });
    // The controller hands back new lists: the row now stands in another column.
    rerender(<MatrixBoard {...props} onReorder={onReorder} matrix={afterMove(moved)} />);
    await settle();
    await settle();
    expect(screen.getByTestId("board-announcer").textContent).toBe("Moved A to position 1 in Schedule.");
    expect(document.activeElement?.getAttribute("data-task-id")).toBe("a");
    expect(container.querySelector('[data-task-id="a"]')!.classList.contains("is-drop-animating")).toBe(true);
  });

  it("leaves the focus where the user took it while the move was being saved", async () => {
    const moved: Task = task("a", { quadrant: 2, position: 0 });
    let answer: (value: ReorderAnswer) => void = () => {};
    const onReorder = vi.fn(() => new Promise<ReorderAnswer>((resolve) => (answer = resolve)));
    const { props, rerender, container } = board({ onReorder });
    const row = container.querySelector<HTMLElement>('[data-task-id="a"]')!;
    row.focus();
    fireEvent.keyDown(row, { key: "ArrowRight", altKey: true });
    // Before the answer comes, the user opens the add field of another quadrant.
    rerender(<MatrixBoard {...props} onReorder={onReorder} inlineAddQuadrant={3} />);
    const field = screen.getByRole("textbox", { name: "New task title" });
    field.focus();
    await act(async () => answer({ applied: true, task: moved }));
    rerender(<MatrixBoard {...props} onReorder={onReorder} inlineAddQuadrant={3} matrix={afterMove(moved)} />);
    await settle();
    await settle();
    expect(document.activeElement).toBe(field);
  });

  it("slides a move in when it is shown, before its answer, and announces it at the answer", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const moved: Task = task("a", { quadrant: 2, position: 0 });
    let answer: (value: ReorderAnswer) => void = () => {};
    const onReorder = vi.fn(() => new Promise<ReorderAnswer>((resolve) => (answer = resolve)));
    const { props, rerender, container } = board({ onReorder });
    fireEvent.keyDown(container.querySelector('[data-task-id="a"]')!, { key: "ArrowRight", altKey: true });
    // The controller shows the new place while the files are still being written.
    rerender(<MatrixBoard {...props} onReorder={onReorder} matrix={afterMove(moved)} />);
    const row = () => container.querySelector('[data-task-id="a"]')!;
    expect(row().closest("[data-quadrant]")?.getAttribute("data-quadrant")).toBe("2");
    expect(row().classList.contains("is-drop-animating")).toBe(true);
    expect(screen.getByTestId("board-announcer").textContent).toBe("");
    act(() => vi.advanceTimersByTime(320));
    expect(row().classList.contains("is-drop-animating")).toBe(false);
    await act(async () => answer({ applied: true, task: moved }));
    expect(screen.getByTestId("board-announcer").textContent).toBe("Moved A to position 1 in Schedule.");
    // Landed once: the answer does not slide it in a second time.
    expect(row().classList.contains("is-drop-animating")).toBe(false);
  });

  it.each([
    ["not applied", async () => ({ applied: false, task: null })],
    ["failed", async () => Promise.reject(new Error("no"))],
  ])("a move that was %s changes nothing", async (_name, answer) => {
    const onReorder = vi.fn(answer);
    const { container } = board({ onReorder: onReorder as MatrixBoardProps["onReorder"] });
    fireEvent.keyDown(container.querySelector('[data-task-id="a"]')!, { key: "ArrowUp", altKey: true });
    await settle();
    expect(screen.getByTestId("board-announcer").textContent).toBe("");
    expect(container.querySelector(".is-drop-animating")).toBeNull();
  });

  it("opens the add field on a double-click in a quadrant's empty space only", () => {
    const { props, container } = board();
    fireEvent.doubleClick(container.querySelector('[data-quadrant="3"] .task-scroll')!);
    expect(props.onBeginAdd).toHaveBeenCalledWith(3);
    fireEvent.doubleClick(container.querySelector('[data-task-id="a"]')!);
    fireEvent.doubleClick(screen.getByRole("button", { name: "Add task to Do First" }));
    expect(props.onBeginAdd).toHaveBeenCalledTimes(1);
  });
});

describe("inline add field", () => {
  it("adds the trimmed title once, and keeps the field after a failure", async () => {
    let answer = false;
    const onAdd = vi.fn(async () => answer);
    board({ inlineAddQuadrant: 2, onAdd });
    const input = screen.getByRole("textbox", { name: "New task title" });
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "  Write report " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.keyDown(input, { key: "Enter" });
    await act(async () => {});
    expect(onAdd).toHaveBeenCalledTimes(1);
    expect(onAdd).toHaveBeenCalledWith(2, "Write report");
    answer = true;
    fireEvent.keyDown(input, { key: "Enter" });
    await act(async () => {});
    expect(onAdd).toHaveBeenCalledTimes(2);
    fireEvent.blur(input);
    expect(onAdd).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["Escape", "typed", "keyDown"],
    ["Enter", "   ", "keyDown"],
    ["blur", "", "blur"],
  ])("%s with %j cancels once", (key, typed, kind) => {
    const { props } = board({ inlineAddQuadrant: 1 });
    const input = screen.getByRole("textbox", { name: "New task title" });
    fireEvent.change(input, { target: { value: typed } });
    if (kind === "blur") fireEvent.blur(input);
    else fireEvent.keyDown(input, { key });
    fireEvent.blur(input);
    expect(props.onCancelAdd).toHaveBeenCalledTimes(1);
    expect(props.onAdd).not.toHaveBeenCalled();
  });

  it("hides the quadrant's empty hint while its field is open", () => {
    const { container } = board({ inlineAddQuadrant: 4 });
    expect(container.querySelector('[data-quadrant="4"] .quadrant-empty-hint')).toBeNull();
  });
});
