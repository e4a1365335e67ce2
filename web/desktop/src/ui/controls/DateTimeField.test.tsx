// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { DateTimeField, readTyped, type DateTimeKind } from "./DateTimeField";

function Field({ kind, initial = "", onValue }: { kind: DateTimeKind; initial?: string; onValue: (value: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <DateTimeField
      kind={kind}
      aria-label="When"
      value={value}
      onChange={(next) => {
        setValue(next);
        onValue(next);
      }}
    />
  );
}

const field = () => screen.getByRole("textbox", { name: "When" }) as HTMLInputElement;

describe("DateTimeField", () => {
  it.each([
    { kind: "time", typed: "0930", text: "09:30", value: "09:30" },
    { kind: "time", typed: "930", text: "09:30", value: "09:30" },
    { kind: "time", typed: "9:30", text: "09:30", value: "09:30" },
    { kind: "time", typed: "2359", text: "23:59", value: "23:59" },
    { kind: "date", typed: "20250315", text: "2025-03-15", value: "2025-03-15" },
    { kind: "date", typed: "2025-3-5", text: "2025-03-05", value: "2025-03-05" },
    { kind: "datetime", typed: "202503150930", text: "2025-03-15 09:30", value: "2025-03-15T09:30" },
    { kind: "datetime", typed: "2025-03-15 9:30", text: "2025-03-15 09:30", value: "2025-03-15T09:30" },
  ] as const)("$kind: typing $typed gives $value", async ({ kind, typed, text, value }) => {
    const onValue = vi.fn();
    render(<Field kind={kind} onValue={onValue} />);
    await userEvent.type(field(), typed);
    await userEvent.tab();
    expect(field().value).toBe(text);
    expect(onValue).toHaveBeenLastCalledWith(value);
    expect(field().validity.valid).toBe(true);
  });

  it.each([
    { kind: "time", typed: "09", problem: "Enter the time as HH:MM (00:00 to 23:59)." },
    { kind: "time", typed: "2460", problem: "Enter the time as HH:MM (00:00 to 23:59)." },
    { kind: "date", typed: "2025-02-30", problem: "Enter the date as YYYY-MM-DD." },
    { kind: "date", typed: "202503", problem: "Enter the date as YYYY-MM-DD." },
    { kind: "datetime", typed: "20250315", problem: "Enter the date and time as YYYY-MM-DD HH:MM." },
  ] as const)("$kind: $typed is no value, and the field says so", async ({ kind, typed, problem }) => {
    const onValue = vi.fn();
    render(<Field kind={kind} onValue={onValue} />);
    await userEvent.type(field(), typed);
    // On the way a text may have been a value (2025-02-3 is 2025-02-03); never this one.
    expect(onValue.mock.calls.flat()).not.toContain(typed);
    expect(field().validity.valid).toBe(false);
    expect(field().validationMessage).toBe(problem);
  });

  it("shows its format while empty, reports the emptied field, and follows a value set from outside", async () => {
    const onValue = vi.fn();
    const { rerender } = render(<DateTimeField kind="date" aria-label="When" value="" onChange={onValue} />);
    expect(field().value).toBe("");
    expect(field().placeholder).toBe("YYYY-MM-DD");
    rerender(<DateTimeField kind="date" aria-label="When" value="2025-06-04" onChange={onValue} />);
    expect(field().value).toBe("2025-06-04");
    await userEvent.clear(field());
    expect(onValue).toHaveBeenLastCalledWith("");
    expect(field().validity.valid).toBe(true);
  });

  it("keeps a partly typed text while its value stays the same", () => {
    const onValue = vi.fn();
    const { rerender } = render(<DateTimeField kind="time" aria-label="When" value="08:00" onChange={onValue} />);
    act(() => {
      field().focus();
    });
    // Typing over the text: the field holds a part, the value given stays.
    act(() => {
      const input = field();
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "1");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    rerender(<DateTimeField kind="time" aria-label="When" value="08:00" onChange={onValue} />);
    expect(field().value).toBe("1");
  });

  it.each([
    ["time", "0930", "09:30"],
    ["date", "2025-12-31", "2025-12-31"],
    ["datetime", "2025-12-31T23:59", "2025-12-31T23:59"],
    ["datetime", "2025-12-31 7:05", "2025-12-31T07:05"],
  ] as const)("reads a %s typed as %s", (kind, typed, value) => {
    expect(readTyped(kind, typed)).toBe(value);
  });
});
