// Saving an export of every task: the shell asks where and writes the file; outside
// the shell the browser downloads it.

import { localDayKey, tasksToCsv, tasksToJson, type Task } from "../../../core";
import { invoke, isShellPresent } from "../bridge/bridge";
import { translate } from "../i18n/translate";

export type ExportFormat = "csv" | "json";

interface ExportMatrix {
  id: string;
  name: string;
}

const FORMATS = {
  csv: { filter: () => translate("export.csvFilter"), type: "text/csv;charset=utf-8" },
  json: { filter: () => "JSON", type: "application/json" },
} as const;

export interface ExportAnswer {
  destination: string;
  count: number;
}

function download(content: string, type: string, name: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Writes the export; answers null when the save dialog was cancelled. */
export async function exportTasksToFile(
  format: string,
  tasks: readonly Task[],
  matrices: readonly ExportMatrix[],
  now: Date = new Date(),
): Promise<ExportAnswer | null> {
  if (format !== "csv" && format !== "json") throw new Error(`Unknown export format: ${format}`);
  const row = FORMATS[format];
  const content = format === "csv" ? tasksToCsv(tasks, matrices) : tasksToJson(tasks, matrices, now);
  const defaultName = `Priomark-AI-tasks-${localDayKey(now)}.${format}`;
  const count = tasks.length;
  if (isShellPresent()) {
    const destination = await invoke<string | null>("export_write_file", {
      format,
      content,
      title: translate("export.dialogTitle"),
      filterName: row.filter(),
      defaultName,
    });
    return destination === null || destination === undefined ? null : { destination, count };
  }
  download(content, row.type, defaultName);
  return { destination: defaultName, count };
}
