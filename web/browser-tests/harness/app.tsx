// The whole app over the in-memory shell: the controller, the vault adapter and the views
// run as in the desktop app, with files kept in the fake shell instead of on disk.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installBridge } from "../../desktop/src/bridge/bridge";
import { FakeBridge } from "../../desktop/src/bridge/fake-bridge";
import { App } from "../../desktop/src/App";
import { buildTask, type Task } from "../../core";
import { canonicalTaskPath, serializeTaskFile } from "../../markdown-store";

const fake = new FakeBridge({ home: "/home/user" });
installBridge(fake);
(window as unknown as { __fake: FakeBridge }).__fake = fake;
// Writes a task file into a vault as another program would.
(window as unknown as { __writeTask: (root: string, fields: Partial<Task>) => void }).__writeTask = (root, fields) => {
  const task = buildTask(fields);
  fake.writeFile(`${root}/${canonicalTaskPath(task)}`, serializeTaskFile(task));
};

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
