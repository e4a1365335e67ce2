// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { task } from "../testing/tasks";
import { AddMatrixDialog } from "./AddMatrixDialog";
import { AddTaskDialog } from "./AddTaskDialog";
import { DeleteTaskDialog } from "./DeleteTaskDialog";
import { QuickCaptureDialog } from "./QuickCaptureDialog";
import { ScheduleDialog } from "./ScheduleDialog";
import { TagsPriorityDialog } from "./TagsPriorityDialog";

describe("AddTaskDialog", () => {
  it("names the quadrant and does nothing for a blank title", () => {
    const onSave = vi.fn();
    render(<AddTaskDialog quadrant={2} onSave={onSave} onClose={vi.fn()} />);
    expect(screen.queryAllByRole("dialog", { name: "Add Task to Q2: Not Urgent & Important" })).toHaveLength(1);
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "   " } });
    fireEvent.submit(screen.getByRole("textbox", { name: "Task" }).closest("form")!);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("hands over the trimmed input and stays open and usable after a failure", async () => {
    const onSave = vi.fn().mockRejectedValueOnce(new Error("disk full"));
    render(<AddTaskDialog quadrant={1} onSave={onSave} onClose={vi.fn()} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "  Pay rent " } });
    fireEvent.click(screen.getByRole("button", { name: "Add task" }));
    expect((screen.getByRole("button", { name: "Adding..." }) as HTMLButtonElement).disabled).toBe(true);
    expect(onSave).toHaveBeenCalledWith({ title: "Pay rent", quadrant: 1, due: "", notes: "", source: "manual" });
    await waitFor(() => expect((screen.getByRole("button", { name: "Add task" }) as HTMLButtonElement).disabled).toBe(false));
    expect((screen.getByRole("textbox", { name: "Task" }) as HTMLInputElement).value).toBe("  Pay rent ");
  });

  it("shows no date in an empty due field, and saves the date typed there", async () => {
    const onSave = vi.fn(async () => undefined);
    render(<AddTaskDialog quadrant={3} onSave={onSave} onClose={vi.fn()} />);
    const due = screen.getByRole("textbox", { name: "Due date (optional)" }) as HTMLInputElement;
    expect(due.value).toBe("");
    expect(due.placeholder).toBe("YYYY-MM-DD");
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "Book flights" } });
    fireEvent.change(due, { target: { value: "20250704" } });
    expect(due.value).toBe("2025-07-04");
    fireEvent.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave).toHaveBeenCalledWith({ title: "Book flights", quadrant: 3, due: "2025-07-04", notes: "", source: "manual" });
  });
});

describe("a date or time typed only in part", () => {
  it.each([
    {
      dialog: "add task",
      show: (onSave: () => Promise<void>) => render(<AddTaskDialog quadrant={1} onSave={onSave} onClose={vi.fn()} />),
      field: ".date-time-field.is-date",
      part: "2025-06",
      whole: "2025-06-04",
      problem: "Enter the date as YYYY-MM-DD.",
      save: "Add task",
    },
    {
      dialog: "quick capture",
      show: (onSave: () => Promise<void>) => render(<QuickCaptureDialog onSave={onSave} onClose={vi.fn()} />),
      field: ".date-time-field.is-datetime",
      part: "2025-06-04 9",
      whole: "2025-06-04 09:30",
      problem: "Enter the date and time as YYYY-MM-DD HH:MM.",
      save: "Add task",
      before: () => fireEvent.click(screen.getByRole("checkbox", { name: "Add reminder" })),
    },
    {
      dialog: "date and reminder",
      show: (onSave: () => Promise<void>) => render(<ScheduleDialog task={task("d")} onSave={onSave} onClose={vi.fn()} />),
      field: ".date-time-field.is-time",
      part: "9",
      whole: "09:30",
      problem: "Enter the time as HH:MM (00:00 to 23:59).",
      save: "Save",
    },
  ])("keeps the $dialog dialog open, names the field's problem and moves focus there", async ({ show, field, part, whole, problem, save, before }) => {
    const onSave = vi.fn(async () => undefined);
    const { container } = show(onSave);
    const title = container.querySelector<HTMLInputElement>('input[type="text"]:not(.date-time-field)');
    if (title) fireEvent.change(title, { target: { value: "Pay rent" } });
    before?.();
    const input = container.querySelector<HTMLInputElement>(field)!;
    fireEvent.change(input, { target: { value: part } });
    fireEvent.click(screen.getByRole("button", { name: save }));
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe(problem);
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: whole } });
    fireEvent.click(screen.getByRole("button", { name: save }));
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("AddMatrixDialog", () => {
  it("switches to Custom when the preset name is edited, and warns about a duplicate in another case", () => {
    const onSave = vi.fn();
    render(<AddMatrixDialog existingNames={["General", "Side Project"]} onSave={onSave} onClose={vi.fn()} />);
    const name = screen.getByRole("textbox", { name: "Matrix name" }) as HTMLInputElement;
    expect(name.value).toBe("School");
    expect(screen.getByRole("button", { name: "School" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(name, { target: { value: "side project" } });
    expect(screen.getByRole("button", { name: "Custom" }).getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector(".settings-note.is-warning")?.textContent).toBe("Another matrix already has this name. Both will be kept, separately.");
    fireEvent.click(screen.getByRole("button", { name: "Work" }));
    expect(name.value).toBe("Work");
    fireEvent.click(screen.getByRole("button", { name: "Custom" }));
    expect(name.value).toBe("side project");
    fireEvent.click(screen.getByRole("button", { name: "Create matrix" }));
    expect(onSave).toHaveBeenCalledWith({ name: "side project", template: "custom" });
  });

  it("cannot create a custom matrix without a name", () => {
    render(<AddMatrixDialog existingNames={[]} onSave={vi.fn()} onClose={vi.fn()} />);
    fireEvent.click(screen.getByRole("button", { name: "Custom" }));
    expect((screen.getByRole("button", { name: "Create matrix" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("DeleteTaskDialog", () => {
  it("passes the don't-ask-again choice and names the undo shortcut", () => {
    const onConfirm = vi.fn();
    render(<DeleteTaskDialog task={{ title: "" }} vaultConnected onConfirm={onConfirm} onClose={vi.fn()} />);
    expect(screen.getByRole("dialog").querySelector("strong")?.textContent).toBe("Untitled Task");
    expect(screen.getByRole("dialog").querySelector(".settings-note")?.textContent).toMatch(/Ctrl\+Z brings it back/);
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalledWith({ skipConfirmation: true });
  });

  it("Cancel with the box ticked changes nothing", () => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<DeleteTaskDialog task={{ title: "A" }} vaultConnected={false} onConfirm={onConfirm} onClose={onClose} />);
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("TagsPriorityDialog", () => {
  it("shows and saves the normalised tags", () => {
    const onSave = vi.fn();
    render(<TagsPriorityDialog task={task("a", { priority: "high", tags: [] })} onSave={onSave} onClose={vi.fn()} />);
    expect((screen.getByRole("radio", { name: "High" }) as HTMLInputElement).checked).toBe(true);
    expect(document.getElementById(screen.getByRole("textbox").getAttribute("aria-describedby") ?? "")?.textContent).toBe("Separate tags with commas or spaces. No tags.");
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "#Work, work  home" } });
    expect(document.getElementById(screen.getByRole("textbox").getAttribute("aria-describedby") ?? "")?.textContent).toBe("Separate tags with commas or spaces. Saved as #Work #home.");
    fireEvent.click(screen.getByRole("radio", { name: "Low" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave).toHaveBeenCalledWith({ priority: "low", tags: ["Work", "home"] });
  });

  it("keeps the first twelve of thirteen tags", () => {
    const onSave = vi.fn();
    render(<TagsPriorityDialog task={task("a")} onSave={onSave} onClose={vi.fn()} />);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: Array.from({ length: 13 }, (_, i) => `t${i}`).join(" ") } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave.mock.calls[0][0].tags).toHaveLength(12);
  });
});

