import { useRef, useState } from "react";
import { useTranslator } from "../../i18n/useTranslator";

interface InlineAddFieldProps {
  quadrant: 1 | 2 | 3 | 4;
  onAdd: (quadrant: 1 | 2 | 3 | 4, title: string) => Promise<boolean> | boolean;
  onCancelAdd: () => void;
}

// Enter or leaving the field commits once; a second Enter, or the blur that follows Escape,
// is harmless while a call is pending.
export function InlineAddField({ quadrant, onAdd, onCancelAdd }: InlineAddFieldProps) {
  const { t } = useTranslator();
  const [value, setValue] = useState("");
  const busy = useRef(false);
  const done = useRef(false);

  const commit = async () => {
    if (busy.current || done.current) return;
    const title = value.trim();
    if (title === "") {
      done.current = true;
      onCancelAdd();
      return;
    }
    busy.current = true;
    let added = false;
    try {
      added = (await onAdd(quadrant, title)) === true;
    } catch {
      added = false;
    }
    busy.current = false;
    if (added) done.current = true;
  };

  return (
    <input
      className="inline-task-input"
      autoFocus
      value={value}
      placeholder={t("common.taskPlaceholder")}
      aria-label={t("matrix.newTaskTitle")}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          void commit();
        } else if (event.key === "Escape") {
          event.preventDefault();
          if (busy.current || done.current) return;
          done.current = true;
          onCancelAdd();
        }
      }}
      onBlur={() => void commit()}
    />
  );
}
