import "./early-start";
import { startTransition, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import type { AppController } from "./controller/app-controller";
import { createAppController } from "./controller/use-app-controller";
import { APP_VERSION, installGlobalErrorHooks, logRendererError, RootErrorBoundary } from "./crash";
import { webStorage } from "./settings/storage";

export const ROOT_MISSING = "Desktop app root element was not found.";

const container = document.getElementById("root");
if (!container) throw new Error(ROOT_MISSING);
installGlobalErrorHooks(window, APP_VERSION, webStorage(), logRendererError);
// The start sequence begins before the first render, so the task folder is read while the
// window is being built. The page's controller is never let go. Should making it fail, the
// root makes its own inside the error boundary, which then shows the failure.
function startedController(): AppController | undefined {
  let controller: AppController | undefined;
  try {
    controller = createAppController();
    controller.attach();
    return controller;
  } catch {
    controller?.dispose();
    return undefined;
  }
}
const controller = startedController();
const root = createRoot(container);
startTransition(() =>
  root.render(
    <StrictMode>
      <RootErrorBoundary>
        <App controller={controller} />
      </RootErrorBoundary>
    </StrictMode>,
  ),
);
