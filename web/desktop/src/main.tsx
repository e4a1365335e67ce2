import { startTransition, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { createAppController } from "./controller/use-app-controller";
import { APP_VERSION, installGlobalErrorHooks, logRendererError, RootErrorBoundary } from "./crash";
import { webStorage } from "./settings/storage";

export const ROOT_MISSING = "Desktop app root element was not found.";

const container = document.getElementById("root");
if (!container) throw new Error(ROOT_MISSING);
installGlobalErrorHooks(window, APP_VERSION, webStorage(), logRendererError);
// The start sequence begins before the first render, so the task folder is read while the
// window is being built. The page's controller is never let go.
const controller = createAppController();
controller.attach();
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
