// The whole app over the in-memory shell: the controller, the vault adapter and the views
// run as in the desktop app, with files kept in the fake shell instead of on disk.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installBridge } from "../../desktop/src/bridge/bridge";
import { FakeBridge } from "../../desktop/src/bridge/fake-bridge";
import { App } from "../../desktop/src/App";

const fake = new FakeBridge({ home: "/home/user" });
installBridge(fake);
(window as unknown as { __fake: FakeBridge }).__fake = fake;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
