import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { APP_VERSION, installGlobalErrorHooks, logRendererError, RootErrorBoundary } from "./crash";
import { webStorage } from "./settings/storage";

export const ROOT_MISSING = "Desktop app root element was not found.";

const container = document.getElementById("root");
if (!container) throw new Error(ROOT_MISSING);
installGlobalErrorHooks(window, APP_VERSION, webStorage(), logRendererError);
createRoot(container).render(
  <StrictMode>
    <RootErrorBoundary>
      <App />
    </RootErrorBoundary>
  </StrictMode>,
);
