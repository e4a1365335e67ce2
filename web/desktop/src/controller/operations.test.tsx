// @vitest-environment jsdom
// Task and matrix operations, the modal queue and the React binding.

import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { AppController } from "./app-controller";
import { DEFAULT_ROOT as ROOT, findTask, useControllerHarness } from "./test-harness";
import { useAppController } from "./use-app-controller";

const h = useControllerHarness();
const writes = () => h.fake.callsOf("vault_write_text_file").filter((a) => String(a.relativePath).startsWith("Tasks/"));
const announced = async (c: AppController) => {
  await vi.advanceTimersByTimeAsync(50);
  return c.getState().announcement;
};

describe.each([
  ["with a vault", true],
  ["in local mode", false],
])("adding tasks %s", (_name, shell) => {
  it("adds nothing for a blank title", async () => {
    const c = await h.started({ shell });
    expect(await c.addOneTask({ title: "  \n " })).toBeUndefined();
    expect(c.getState().tasks).toEqual([]);
    expect(await announced(c)).toBe("");
  });

  it("gives consecutive positions to several tasks of one quadrant, in one undo step", async () => {
    const c = await h.started({ shell });
    await c.addOneTask({ title: "first", quadrant: 2 });
    await c.addOneTask({ title: "done one", quadrant: 2 });
    await c.completeTask(findTask(c, "done one"));
    await c.addClassifiedTasks([
      { title: "a", quadrant: 2, confidence: 0.8, reason: "r", provider: "gemini", model: "m" },
      { title: "", quadrant: 2 },
      { title: "b", quadrant: 2 },
      { title: "c", quadrant: 2, due: "2024-05-12", dueTime: "09:00" },
    ]);
    expect(["a", "b", "c"].map((t) => findTask(c, t).position)).toEqual([1, 2, 3]);
    expect(findTask(c, "a").ai).toMatchObject({ classified: true, confidence: 0.8, provider: "gemini", originalText: "a" });
    expect(findTask(c, "c")).toMatchObject({ due: "2024-05-12", dueTime: "09:00", source: "ai" });
    expect(await announced(c)).toBe("Added 3 tasks.");
    await c.undo();
    expect(c.getState().tasks.map((t) => t.title).sort()).toEqual(["done one", "first"]);
  });

  it("announces where a task went", async () => {
    const c = await h.started({ shell });
    await c.addOneTask({ text: "Call", quadrant: "q3" });
    expect(await announced(c)).toBe("Added “Call” to the matrix.");
    await c.addOneTask({ title: "Pay", quadrant: 1, tags: "#bills, home,, " });
    expect(await announced(c)).toBe("Added “Pay” to Do First.");
    expect(findTask(c, "Pay").tags).toEqual(["bills", "home"]);
  });
});

describe("completing, moving and deleting", () => {
  it("rolls a daily task forward and shows the next date for 6.5 s", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "daily", quadrant: 1, due: "2024-05-08", recurrence: { frequency: "Daily" } });
    const before = c.history.stacks().undo.length;
    await c.completeTask(findTask(c, "daily"));
    expect(findTask(c, "daily")).toMatchObject({ due: "2024-05-11", completed: false });
    expect(c.history.stacks().undo.length).toBe(before + 1);
    expect(c.getState().completionToast).toMatchObject({ nextDue: "2024-05-11", text: "Repeats — next May 11" });
    await vi.advanceTimersByTimeAsync(6_499);
    expect(c.getState().completionToast).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(c.getState().completionToast).toBeNull();
  });

  it("shows no next date for a repeating task whose file was deleted outside", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "daily", quadrant: 1, due: "2024-05-08", recurrence: { frequency: "daily" } });
    const task = findTask(c, "daily");
    const added = await announced(c);
    h.fake.removeFile(`${ROOT}/${task.path}`);
    await c.completeTask(task);
    expect(c.getState().errors).toEqual(["\"daily\" was deleted outside the app, so this change was not saved."]);
    expect(c.getState().tasks).toEqual([]);
    expect(c.getState().completionToast).toBeNull();
    expect(await announced(c)).toBe(added);
  });

  it("moves a completed plain task's file into its month folder", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "plain", quadrant: 1 });
    await c.completeTask(findTask(c, "plain"));
    expect(findTask(c, "plain").path).toMatch(/^Tasks\/completed\/2024-05\//);
    expect(h.fake.listFiles(ROOT).filter((p) => p.startsWith("Tasks/active/"))).toEqual([]);
    expect(await announced(c)).toBe("Completed “plain”.");
    expect(c.getState().completionToast).toBeNull();
  });

  it("writes nothing for a move to the task's own quadrant or past the top", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "top", quadrant: 1 });
    await c.addOneTask({ title: "second", quadrant: 1 });
    const count = writes().length;
    await c.moveTaskToQuadrant(findTask(c, "top"), 1);
    expect(await c.reorderTask(findTask(c, "top"), { kind: "keyboard", direction: "up" })).toEqual({ applied: false });
    expect(writes()).toHaveLength(count);
    const moved = await c.reorderTask(findTask(c, "second"), { kind: "keyboard", direction: "up" });
    expect(moved).toMatchObject({ applied: true, task: { title: "second", position: 0 } });
    expect(writes()).toHaveLength(count + 2);
  });

  // Every list the screens are given from the drop on, as the titles of each quadrant.
  const columnsSeen = (c: AppController) => {
    const seen: string[] = [];
    const columns = () =>
      [1, 2]
        .map((q) =>
          c
            .getState()
            .tasks.filter((t) => t.quadrant === q && !t.completed)
            .sort((x, y) => x.position - y.position)
            .map((t) => t.title)
            .join(","),
        )
        .join(" | ");
    c.subscribe(() => seen.push(columns()));
    return { seen, columns };
  };

  it.each([
    { name: "the writes succeed", fail: false, final: "a2 | a1,b1,b2" },
    { name: "a write fails", fail: true, final: "a1,a2 | b1,b2" },
  ])("shows a move between quadrants from the call on, and keeps it until $name", async ({ fail, final }) => {
    const c = await h.started();
    await c.addManyTasks([
      { title: "a1", quadrant: 1 },
      { title: "a2", quadrant: 1 },
      { title: "b1", quadrant: 2 },
      { title: "b2", quadrant: 2 },
    ]);
    const { seen, columns } = columnsSeen(c);
    const release = h.fake.hold("vault_write_text_file");
    if (fail) h.fake.failNext("vault_write_text_file", "write x: Permission denied (os error 13)");
    const move = c.reorderTask(findTask(c, "a1"), { kind: "pointer", destinationQuadrant: 2, destinationIndex: 0 });
    expect(columns()).toBe("a2 | a1,b1,b2");
    await vi.waitFor(() => expect(h.fake.callsOf("vault_write_text_file").length).toBeGreaterThan(0));
    expect(columns()).toBe("a2 | a1,b1,b2");
    release();
    const answer = await move;
    expect(answer.applied).toBe(!fail);
    expect(columns()).toBe(final);
    // Until the answer, no list the screens got put the task back where it was.
    const last = seen.lastIndexOf(final);
    expect(seen.slice(0, fail ? seen.length - 1 : last + 1).every((line) => line === "a2 | a1,b1,b2")).toBe(true);
  });

  it("lays quick moves over each other while the first is still written", async () => {
    const c = await h.started();
    await c.addManyTasks(["a", "b", "c"].map((title) => ({ title, quadrant: 1 })));
    const release = h.fake.hold("vault_write_text_file");
    const first = c.reorderTask(findTask(c, "c"), { kind: "keyboard", direction: "up" });
    const second = c.reorderTask(findTask(c, "c"), { kind: "keyboard", direction: "up" });
    const order = () => [...c.getState().tasks].sort((x, y) => x.position - y.position).map((t) => t.title);
    expect(order()).toEqual(["c", "a", "b"]);
    release();
    await Promise.all([first, second]);
    expect(order()).toEqual(["c", "a", "b"]);
    expect(c.history.getSnapshot().canUndo).toBe(true);
    await c.undo();
    expect(order()).toEqual(["a", "c", "b"]);
  });

  it("places a drop beside the task the filtered view showed", async () => {
    const c = await h.started();
    for (const title of ["a", "b", "c", "d"]) await c.addOneTask({ title, quadrant: 2 });
    const answer = await c.reorderTask(findTask(c, "a"), {
      kind: "pointer",
      destinationQuadrant: 2,
      destinationIndex: 0,
      anchorTaskId: findTask(c, "c").id,
      placement: "after",
    });
    expect(answer.applied).toBe(true);
    const order = c.getState().tasks.filter((t) => t.quadrant === 2).sort((x, y) => x.position - y.position);
    expect(order.map((t) => t.title)).toEqual(["b", "c", "a", "d"]);
  });

  it("deletes at once without confirmation, announcing the undo key", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "gone", quadrant: 1 });
    c.settings.updateAppSettings({ confirmBeforeDelete: false });
    c.requestDeleteTask(findTask(c, "gone"));
    await c.settled();
    expect(c.getState().tasks).toEqual([]);
    expect(c.getState().modal).toBeNull();
    expect(await announced(c)).toBe("Deleted “gone”. Ctrl+Z brings it back.");
  });

  it("asks first when confirmation is on; 'don't ask again' turns it off", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "ask", quadrant: 1 });
    c.requestDeleteTask(findTask(c, "ask"));
    expect(c.getState().modal).toMatchObject({ type: "deleteTask" });
    await c.confirmDeleteTask(findTask(c, "ask"), { skipConfirmation: true });
    expect(c.getState().appSettings.confirmBeforeDelete).toBe(false);
    expect(c.getState().tasks).toEqual([]);
  });

  it("restores from the trash, and refuses a task already present", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "back", quadrant: 1 });
    await c.removeTask(findTask(c, "back"));
    const [entry] = await c.listTrash();
    await c.restoreTrashedTask(entry);
    expect(findTask(c, "back")).toBeTruthy();
    expect(await announced(c)).toBe("Restored “back”.");
    await expect(c.restoreTrashedTask(entry)).rejects.toThrow("“back” is already in your tasks.");
  });

  it("settles a conflict copy either way", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "twice", quadrant: 1 });
    const task = findTask(c, "twice");
    const file = `${ROOT}/${task.path}`;
    h.fake.writeFile(file, h.fake.readFile(file)!.replace("title: twice", "title: outside"));
    await c.patchTask(task, { priority: "low" });
    let [copy] = await c.listConflictCopies();
    await c.keepConflictVersion(copy);
    expect(c.getState().tasks.map((t) => t.title)).toEqual(["outside"]);
    expect(await c.listConflictCopies()).toEqual([]);

    h.fake.writeFile(file.replace(/[^/]+$/, "x.conflict-1.md"), h.fake.readFile(`${ROOT}/${findTask(c, "outside").path}`)!);
    [copy] = await c.listConflictCopies();
    await c.keepCurrentVersion(copy);
    expect(await announced(c)).toBe("Moved the copy to the trash.");
    expect(await c.listConflictCopies()).toEqual([]);
  });
});

describe("matrices", () => {
  it("never deletes General; deleting the active matrix activates the target", async () => {
    const c = await h.started();
    c.createMatrix({ name: "Work", template: "work" });
    expect(c.getState().appSettings.activeMatrixId).toBe("work");
    await c.addOneTask({ title: "job", quadrant: 1 });
    expect(findTask(c, "job").matrixId).toBe("work");
    expect(await c.deleteMatrix("general", "work")).toBe(false);
    expect(await c.deleteMatrix("work", "work")).toBe(false);
    expect(await c.deleteMatrix("work")).toBe(true);
    await c.settled();
    expect(c.getState().appSettings.activeMatrixId).toBe("general");
    expect(findTask(c, "job").matrixId).toBe("general");
    expect(h.fake.readFile(`${ROOT}/.priomark/matrices.json`)).not.toContain('"work"');
  });

  it("keeps the shown matrix list until the stored matrices or the tasks change", async () => {
    const c = await h.started();
    const first = c.displayedMatrices();
    expect(c.displayedMatrices()).toBe(first);
    await c.addOneTask({ title: "rug", quadrant: 3 });
    const withTask = c.displayedMatrices();
    expect(withTask).not.toBe(first);
    expect(withTask).toEqual(first);
    c.createMatrix({ name: "School", template: "school" });
    expect(c.displayedMatrices().map((m) => m.id)).toEqual(["general", "school"]);
  });

  it("deletes a matrix that has no tasks", async () => {
    const c = await h.started();
    c.createMatrix({ name: "Empty", template: "custom" });
    expect(await c.deleteMatrix("empty", "general")).toBe(true);
    expect(c.displayedMatrices().map((m) => m.id)).toEqual(["general"]);
  });

  it("keeps an unreadable matrix list out of every change, saying so once", async () => {
    h.fake.writeFile(`${ROOT}/.priomark/matrices.json`, "{not json");
    const c = await h.started();
    c.createMatrix({ name: "School", template: "school" });
    c.renameMatrix("school", "Uni");
    await c.settled();
    const line =
      "The matrix names saved in the task folder (.priomark/matrices.json) could not be read, so this computer's names are shown and matrix changes are not saved to the folder.";
    expect(c.getState().errors).toEqual([line]);
    expect(h.fake.readFile(`${ROOT}/.priomark/matrices.json`)).toBe("{not json");
    expect(c.displayedMatrices().map((m) => m.name)).toEqual(["General", "Uni"]);
  });

  it("takes the vault's matrix list on opening and announces moves by matrix name", async () => {
    h.fake.writeFile(
      `${ROOT}/.priomark/matrices.json`,
      JSON.stringify({ schema_version: 1, matrices: [{ id: "home", name: "Home Stuff", template: "custom" }] }),
    );
    const c = await h.started();
    expect(c.displayedMatrices().map((m) => [m.id, m.name])).toEqual([
      ["general", "General"],
      ["home", "Home Stuff"],
    ]);
    await c.addOneTask({ title: "rug", quadrant: 3 });
    await c.moveTaskToMatrix(findTask(c, "rug"), "Home");
    expect(findTask(c, "rug").matrixId).toBe("home");
    expect(await announced(c)).toBe("Moved “rug” to the Home Stuff matrix.");
  });
});

describe("modal queue", () => {
  it("opens quick capture at once, ignores a repeat, queues it behind another dialog once", async () => {
    const c = await h.started({ shell: false });
    c.setInlineAddQuadrant(2);
    c.requestQuickCapture();
    expect(c.getState()).toMatchObject({ modal: { type: "quickCapture" }, inlineAddQuadrant: null, view: "matrix" });
    c.requestQuickCapture();
    expect(c.getState().modalQueue).toEqual([]);
    c.openModal({ type: "settings" });
    c.requestQuickCapture();
    c.requestQuickCapture();
    expect(c.getState().modalQueue).toEqual([{ type: "quickCapture" }]);
    c.closeModal();
    expect(c.getState().modal).toEqual({ type: "quickCapture" });
  });

  it("opens two AI reviews one after the other", async () => {
    const c = await h.started({ shell: false });
    c.openModal({ type: "settings" });
    c.enqueueModal({ type: "aiReview", items: [1] });
    c.enqueueModal({ type: "aiReview", items: [2] });
    c.closeModal();
    expect(c.getState().modal).toEqual({ type: "aiReview", items: [1] });
    c.closeModal();
    expect(c.getState().modal).toEqual({ type: "aiReview", items: [2] });
    c.closeModal();
    expect(c.getState().modal).toBeNull();
  });
});

describe("announcer", () => {
  it("speaks the same text twice in a row, and the latest of two at once", async () => {
    const c = await h.started({ shell: false });
    c.announce("Saved.");
    expect(await announced(c)).toBe("Saved.");
    c.announce("Saved.");
    expect(c.getState().announcement).toBe("");
    expect(await announced(c)).toBe("Saved.");
    c.announce("One.");
    c.announce("Two.");
    expect(await announced(c)).toBe("Two.");
  });
});

describe("useAppController", () => {
  it("runs the start sequence once under strict mode and tears down on unmount", async () => {
    let handle: ReturnType<typeof useAppController> | null = null;
    function Probe() {
      handle = useAppController();
      return <span>{handle.state.startFinished ? "ready" : "starting"}</span>;
    }
    const view = render(
      <StrictMode>
        <Probe />
      </StrictMode>,
    );
    await act(async () => {
      await handle!.controller.whenStarted();
      await handle!.controller.settled();
    });
    expect(view.container.textContent).toBe("ready");
    expect(h.fake.callsOf("vault_default_root")).toHaveLength(1);
    expect(h.fake.callsOf("vault_ensure")).toHaveLength(1);
    view.unmount();
    await act(async () => {
      await Promise.resolve();
    });
    expect(handle!.controller.isDisposed).toBe(true);
    await vi.waitFor(() => expect(h.fake.listenerCount("vault-changed")).toBe(0));
  });
});
