import { foldText, textOf, type Task } from "../../../../core";

// One search box filters whichever view is shown; a leading "#" searches tags by prefix.

export function normalizeSearch(query: unknown): string {
  return foldText(textOf(query).trim()).trim();
}

function matchesNormalized(task: Pick<Task, "title" | "notes" | "tags">, q: string): boolean {
  if (q === "") return true;
  const tags = Array.isArray(task.tags) ? task.tags : [];
  if (q.startsWith("#")) {
    const prefix = q.slice(1).trim();
    if (prefix === "") return tags.length > 0;
    return tags.some((tag) => foldText(textOf(tag)).startsWith(prefix));
  }
  return foldText(textOf(task.title)).includes(q) || foldText(textOf(task.notes)).includes(q);
}

export function matchesSearch(task: Pick<Task, "title" | "notes" | "tags">, query: unknown): boolean {
  return matchesNormalized(task, normalizeSearch(query));
}

// An empty query answers the list itself, so memoised views keep their identity.
export function filterBySearch<T extends Pick<Task, "title" | "notes" | "tags">>(tasks: readonly T[], query: unknown): readonly T[] {
  const q = normalizeSearch(query);
  if (q === "") return tasks;
  return tasks.filter((task) => matchesNormalized(task, q));
}
