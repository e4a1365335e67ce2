import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "./errorText";

interface ListTexts {
  reading: string;
  empty: string;
  readFailed: string;
  actionFailed: string;
}

// The trash and conflict dialogs: read a list when opened, run one action at a time on an
// entry, and read the list again after it. Failures go to the dialog's problem line and the
// list stays as last read; answers after closing are dropped.
export function useListedEntries<E>(list: () => Promise<readonly E[]>, texts: ListTexts) {
  const [entries, setEntries] = useState<readonly E[]>([]);
  const [reading, setReading] = useState(true);
  const [problem, setProblem] = useState("");
  const [acting, setActing] = useState<E | null>(null);
  const alive = useRef(true);
  const latest = useRef({ list, texts });
  latest.current = { list, texts };

  const read = useCallback(async () => {
    setReading(true);
    try {
      const listed = await latest.current.list();
      if (alive.current) setEntries(listed);
    } catch (failure) {
      if (alive.current) setProblem(failureText(failure, latest.current.texts.readFailed));
    } finally {
      if (alive.current) setReading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void read();
    return () => {
      alive.current = false;
    };
  }, [read]);

  const act = useCallback(
    async (entry: E, run: () => unknown) => {
      if (!alive.current) return;
      setActing((current) => current ?? entry);
      setProblem("");
      try {
        await run();
      } catch (failure) {
        if (alive.current) setProblem(failureText(failure, latest.current.texts.actionFailed));
      }
      if (!alive.current) return;
      await read();
      if (alive.current) setActing(null);
    },
    [read],
  );

  let status = "";
  if (reading && entries.length === 0) status = texts.reading;
  else if (!reading && entries.length === 0 && !problem) status = texts.empty;

  const lines = (
    <>
      {problem ? (
        <p className="problem-line" role="alert">
          {problem}
        </p>
      ) : null}
      {status ? (
        <p className="status-line" role="status">
          {status}
        </p>
      ) : null}
    </>
  );

  return { entries, acting, busy: acting !== null, act, lines };
}
