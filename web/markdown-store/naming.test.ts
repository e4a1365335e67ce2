import { buildTask, localDayKey } from "../core";
import {
  canonicalTaskPath,
  createdDay,
  fnv1aBase36,
  parseMatrixList,
  samePath,
  serializeMatrixList,
  taskIdPart,
  taskSlug,
  trashDeletedAt,
} from "./naming";

const clock = () => new Date("2024-07-01T12:00:00.000Z");
const today = localDayKey(clock());

describe("canonical paths", () => {
  const task = buildTask(
    { id: "3f2a9c1e-7b4d-4e8a-9c3b-2d1e0f9a8b7c", title: "Call Mom: today!", createdAt: "2024-05-01T09:30:00.000Z" },
    clock,
  );

  it("places open, completed and archived tasks", () => {
    expect(canonicalTaskPath(task, clock)).toBe("Tasks/active/2024-05-01-call-mom-today--3f2a9c1e.md");
    expect(canonicalTaskPath({ ...task, completed: true, completedAt: "2024-06-03T10:00:00.000Z" }, clock)).toBe(
      "Tasks/completed/2024-06/2024-05-01-call-mom-today--3f2a9c1e.md",
    );
    expect(canonicalTaskPath({ ...task, status: "completed", completedAt: "" }, clock)).toBe(
      "Tasks/completed/2024-05/2024-05-01-call-mom-today--3f2a9c1e.md",
    );
    expect(canonicalTaskPath({ ...task, status: "archived", completed: true }, clock)).toBe(
      "Archive/2024-05-01-call-mom-today--3f2a9c1e.md",
    );
  });

  it.each(["", "garbage", "2023-02-30T10:00:00.000Z", "2024-05-01 10:00"])(
    "names a task created at %j with today's date",
    (createdAt) => {
      expect(canonicalTaskPath({ ...task, createdAt }, clock)).toBe(`Tasks/active/${today}-call-mom-today--3f2a9c1e.md`);
    },
  );

  it.each([
    ["2024-02-29", "2024-02-29"],
    ["2024-02-29T23:00:00Z", "2024-02-29"],
    ["2023-02-29", "fallback"],
    ["2024-1-01", "fallback"],
  ])("createdDay(%j)", (text, day) => {
    expect(createdDay(text, "fallback")).toBe(day);
  });

  it.each([
    [`${"a".repeat(59)} b`, `${"a".repeat(59)}-`],
    ["Über Köln", "ber-k-ln"],
    ["!!!", "task"],
    ["", "task"],
    ["--Hello--World--", "hello-world"],
  ])("slug of %j", (title, slug) => {
    expect(taskSlug(title)).toBe(slug);
  });

  it.each([
    ["task-1714555800000-abc123", "task-171"],
    ["-abc", "h1ue44w8"],
    ["Ärger", "h08ql5xn"],
    ["x/y", "h1i1scyb"],
    ["abc", "abc"],
    ["a b", "h04m7u2a"],
    ["", "task"],
  ])("id part of %j", (id, part) => {
    expect(taskIdPart(id)).toBe(part);
  });

  it("hashes to seven base-36 digits", () => {
    expect(fnv1aBase36("")).toHaveLength(7);
    expect(fnv1aBase36("😀")).toMatch(/^[0-9a-z]{7}$/);
  });
});

describe("samePath", () => {
  it.each([
    ["Tasks\\active\\a.md", "./Tasks/active/a.md", true],
    ["Tasks/a.md", "Tasks/a.md", true],
    // Linux file systems tell case apart, as the native write does.
    ["Tasks/a.md", "Tasks/A.md", false],
    [null, "", true],
  ])("%j and %j", (a, b, same) => {
    expect(samePath(a, b)).toBe(same);
  });
});

describe("trashDeletedAt", () => {
  it.each([
    ["x--deleted-1714555800.md", "2024-05-01T09:30:00.000Z"],
    ["x--deleted-1714555800000-2.md", "2024-05-01T09:30:00.000Z"],
    ["x--deleted-20240501093000.md", "2024-05-01T09:30:00.000Z"],
    ["x--deleted-20241301093000.md", ""],
    ["x--deleted-abc.md", ""],
    ["x--deleted-99999999999999999999.md", ""],
    ["x.md", ""],
  ])("%s", (name, at) => {
    expect(trashDeletedAt(name)).toBe(at);
  });
});

describe("matrix list", () => {
  it("writes the documented form", () => {
    expect(
      serializeMatrixList([
        { id: "general", name: "General", template: "general", createdAt: "" },
        { id: "work", name: "Work", template: "work", createdAt: "2024-05-01T09:30:00.000Z" },
      ]),
    ).toBe(`{
  "schema_version": 1,
  "matrices": [
    {
      "id": "general",
      "name": "General",
      "template": "general",
      "created_at": ""
    },
    {
      "id": "work",
      "name": "Work",
      "template": "work",
      "created_at": "2024-05-01T09:30:00.000Z"
    }
  ]
}
`);
    expect(serializeMatrixList([{ id: "x", name: "X" }])).toContain('"template": "custom",\n      "created_at": ""');
  });

  it("reads entries, keeping the first of an id and skipping nameless ones", () => {
    const text = JSON.stringify({
      matrices: [
        { id: " work ", name: "Work", createdAt: "c1" },
        { id: "work", name: "Again" },
        { id: "home", name: "" },
        { id: "long", name: "n".repeat(50), template: "school", created_at: "c2" },
        "junk",
      ],
    });
    expect(parseMatrixList(text)).toEqual([
      { id: "work", name: "Work", template: "custom", createdAt: "c1" },
      { id: "long", name: "n".repeat(40), template: "school", createdAt: "c2" },
    ]);
  });

  it.each([["not json"], ["[]"], ['{"matrices": {}}'], ['{"schema_version": 2, "matrices": []}']])(
    "finds no matrix list in %s",
    (text) => {
      expect(parseMatrixList(text)).toBeNull();
    },
  );

  it("accepts an empty list and a version that is no number", () => {
    expect(parseMatrixList('{"schema_version": "x", "matrices": []}')).toEqual([]);
  });
});
