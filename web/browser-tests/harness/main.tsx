// A page that shows the window's views over an in-memory task list, so the browser tests can
// drive real pointer and keyboard input without a vault. The URL picks theme, text size and
// which tasks to start with (`many=N` adds N tasks to each of the two lower quadrants; with
// `late=1` they come only when `__addLate()` is called, as a folder's tasks come once read).
import { StrictMode, useCallback, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { activeTasks, buildTask, keyboardMoveTarget, moveTask, type Task } from "../../core";
import { anchoredIndex } from "../../desktop/src/ui/board/dropTarget";
import { MatrixBoard } from "../../desktop/src/ui/board/MatrixBoard";
import type { ContextMenuRequest, ReorderRequest } from "../../desktop/src/ui/board/types";
import { Modal } from "../../desktop/src/ui/controls/Modal";
import { AiSidebar } from "../../desktop/src/ui/frame/AiSidebar";
import { TitleBar } from "../../desktop/src/ui/frame/TitleBar";
import { ViewBar, type ViewId } from "../../desktop/src/ui/frame/ViewBar";
import { filterBySearch } from "../../desktop/src/ui/lists/search";
import "../../desktop/src/ui/styles/app.css";

const params = new URLSearchParams(location.search);
const theme = params.get("theme") ?? "dark";
const textScale = params.get("scale") ?? "1";

function fixture(late = params.get("late") === "1"): Task[] {
  const clock = () => new Date("2025-03-10T09:00:00.000Z");
  const make = (id: string, quadrant: number, position: number, title = id) =>
    buildTask({ id, title, quadrant, position, due: "", tags: id.startsWith("w") ? ["work"] : [] }, clock);
  const long = late ? 0 : Number(params.get("many") ?? "0");
  const longQuadrants = [3, 4].flatMap((quadrant) =>
    Array.from({ length: long }, (_, index) => make(`q${quadrant}-${index}`, quadrant, index, `Task ${quadrant}.${index}`)),
  );
  return [
    make("a1", 1, 0, "Alpha"),
    make("a2", 1, 1, "Bravo"),
    make("w3", 1, 2, "Charlie"),
    make("a4", 1, 3, "Delta"),
    make("w5", 2, 0, "Echo"),
    ...longQuadrants,
  ];
}

const QUADRANT_NUMBERS = [1, 2, 3, 4] as const;

function Harness() {
  const [tasks, setTasks] = useState<Task[]>(fixture);
  const [query, setQuery] = useState("");
  const [aiOpen, setAiOpen] = useState(false);
  const [dialog, setDialog] = useState(false);
  const [view, setView] = useState<ViewId>("matrix");
  const latest = useRef(tasks);
  latest.current = tasks;
  (window as unknown as { __tasks: () => Task[] }).__tasks = () => latest.current;
  // The late tasks are shown, their rows built and laid out, before this returns.
  (window as unknown as { __addLate: () => void }).__addLate = () => flushSync(() => setTasks(fixture(false)));

  const matrix = useMemo(
    () => QUADRANT_NUMBERS.map((q) => [q, filterBySearch(activeTasks(tasks, q), query)] as const),
    [tasks, query],
  );

  const onReorder = useCallback(async (task: Task, request: ReorderRequest) => {
    const list = latest.current;
    let destinationQuadrant: number;
    let destinationIndex: number;
    if (request.kind === "keyboard") {
      const target = keyboardMoveTarget(list, task.id, request.direction, { shiftKey: request.shiftKey });
      if (!target) return { applied: false, task: null };
      ({ destinationQuadrant, destinationIndex } = target);
    } else {
      destinationQuadrant = request.destinationQuadrant;
      const column = activeTasks(list, destinationQuadrant).filter((entry) => entry.id !== task.id);
      destinationIndex = anchoredIndex(column.map((entry) => entry.id), request);
    }
    const result = moveTask(list, { taskId: task.id, destinationQuadrant, destinationIndex });
    if (result.noOp) return { applied: false, task: null };
    latest.current = result.tasks;
    setTasks(result.tasks);
    return { applied: true, task: result.tasks.find((entry) => entry.id === task.id) ?? null };
  }, []);

  const noop = useCallback(() => {}, []);
  const onContextMenu = useCallback((_request: ContextMenuRequest, _task: Task) => {}, []);
  const expanded = useMemo(() => new Set<string>(), []);

  return (
    <main className="desktop-shell" data-theme={theme} style={{ ["--text-scale" as string]: textScale, ["--matrix-opacity" as string]: "1" }}>
      <section className={aiOpen ? "app-frame sidebar-open" : "app-frame"}>
        <TitleBar
          systemControls={false}
          aiOpen={aiOpen}
          onToggleAi={() => setAiOpen((open) => !open)}
          onOpenSettings={() => setDialog(true)}
          onMinimize={noop}
          onClose={noop}
          onToggleMaximize={() => false}
          readMaximized={() => false}
          onStartDrag={noop}
          update={null}
          updateInstalling={false}
          updateProblem=""
          onInstallUpdate={noop}
        />
        <ViewBar
          view={view}
          onView={setView}
          matrices={[{ id: "general", label: "General" }]}
          activeMatrixId="general"
          onMatrix={noop}
          onAddMatrix={noop}
          searchQuery={query}
          searchCounts={null}
          onSearch={setQuery}
          canUndo={false}
          canRedo={false}
          onUndo={noop}
          onRedo={noop}
        />
        <section className="workspace">
          <section className="matrix-pane">
            <MatrixBoard
              matrix={matrix}
              inlineAddQuadrant={null}
              editingTaskId={null}
              expandedNotes={expanded}
              today="2025-03-10"
              onBeginAdd={noop}
              onCancelAdd={noop}
              onAdd={() => true}
              onReorder={onReorder}
              onComplete={noop}
              onDelete={noop}
              onDate={noop}
              onEditDone={noop}
              onRequestEdit={noop}
              onToggleNotes={noop}
              onNotesChange={noop}
              onContextMenu={onContextMenu}
              onTagClick={(tag) => setQuery(`#${tag}`)}
            />
          </section>
          <AiSidebar open={aiOpen} onClose={() => setAiOpen(false)}>
            <p>Capture</p>
          </AiSidebar>
        </section>
      </section>
      {dialog ? (
        <Modal title="Sample dialog" onClose={() => setDialog(false)}>
          <p>Body</p>
        </Modal>
      ) : null}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
