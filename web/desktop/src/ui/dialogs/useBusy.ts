import { useCallback, useEffect, useRef, useState } from "react";

// A dialog is busy while its controller operation runs: controls are disabled and it cannot
// be closed. A failure leaves it open and usable again; an answer after closing is dropped.
export function useBusy() {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const run = useCallback(async (operation: () => unknown): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    try {
      await operation();
      return true;
    } catch {
      return false;
    } finally {
      running.current = false;
      if (alive.current) setBusy(false);
    }
  }, []);
  return { busy, run, alive };
}
