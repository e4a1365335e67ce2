import type { ReactNode } from "react";
import { useAppController } from "./controller/use-app-controller";
import { AppView } from "./ui/AppView";

// The app root: one controller for the life of the page, and the window drawn from its state.
export function App({ aiPanel }: { aiPanel?: ReactNode } = {}) {
  const { controller, state } = useAppController();
  return <AppView controller={controller} state={state} aiPanel={aiPanel} />;
}
