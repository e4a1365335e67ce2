import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

export const ROOT_MISSING = "Desktop app root element was not found.";

const container = document.getElementById("root");
if (!container) throw new Error(ROOT_MISSING);
createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
