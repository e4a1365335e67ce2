import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, ChevronDown } from "lucide-react";
import { dropdownPlacement, visibleBand, type Placement } from "./placement";

export interface DropdownOption {
  value: string;
  label: string;
}

export interface DropdownSelectProps {
  ariaLabel: string;
  value: string;
  options: readonly DropdownOption[];
  onChange: (value: string) => void;
  disabled?: boolean;
  className?: string;
}

const CLOSED: Placement = { above: false, maxHeight: null };

// A single-choice list that opens below or above its button, whichever fits, and is fully
// usable from the keyboard.
export function DropdownSelect({ ariaLabel, value, options, onChange, disabled = false, className }: DropdownSelectProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<Placement>(CLOSED);
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLUListElement>(null);
  const listId = useId();

  const selectedIndex = options.findIndex((option) => option.value === value);
  const shown = selectedIndex >= 0 ? options[selectedIndex] : options[0];

  // A list already open keeps the place it was given when it opened.
  const openWith = (index: number | null) => {
    if (!open) setPlacement(CLOSED);
    setOpen(true);
    setFocusIndex(index);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    setFocusIndex(null);
    if (refocus) triggerRef.current?.focus();
  };

  const choose = (option: DropdownOption) => {
    onChange(option.value);
    close(true);
  };

  // Placement reads layout once per opening, after the list exists with its natural height.
  useLayoutEffect(() => {
    if (!open) return;
    const trigger = triggerRef.current;
    const menu = menuRef.current;
    if (!trigger || !menu) return;
    const rect = trigger.getBoundingClientRect();
    setPlacement(dropdownPlacement(rect, menu.scrollHeight, visibleBand(trigger)));
  }, [open]);

  // Focus moves into the list on the next frame, once the options are there.
  useEffect(() => {
    if (!open || focusIndex === null) return undefined;
    const frame = requestAnimationFrame(() => {
      const buttons = menuRef.current?.querySelectorAll<HTMLButtonElement>("[data-dropdown-option]");
      buttons?.[focusIndex]?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, focusIndex]);

  // The outside-press listener exists only while the list is open.
  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent | MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) close(false);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [open]);

  const last = options.length - 1;
  const base = selectedIndex >= 0 ? selectedIndex : 0;

  const onTriggerKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (options.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      openWith(selectedIndex < 0 ? 0 : Math.min(last, selectedIndex + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      openWith(selectedIndex < 0 ? 0 : Math.max(0, selectedIndex - 1));
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      openWith(base);
    }
  };

  const onOptionKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const move = (target: number) => {
      event.preventDefault();
      setFocusIndex(target);
      menuRef.current?.querySelectorAll<HTMLButtonElement>("[data-dropdown-option]")[target]?.focus();
    };
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      choose(options[index]);
    } else if (event.key === "ArrowDown") move(Math.min(last, index + 1));
    else if (event.key === "ArrowUp") move(Math.max(0, index - 1));
    else if (event.key === "Home") move(0);
    else if (event.key === "End") move(last);
  };

  const onRootKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape" && open) {
      // Claimed here so an enclosing dialog sees it as handled and stays open.
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      close(true);
    }
  };

  const rootClass = ["dropdown-select", open ? "is-open" : "", className ?? ""].filter(Boolean).join(" ");

  return (
    <div ref={rootRef} className={rootClass} onKeyDown={onRootKey}>
      <button
        ref={triggerRef}
        type="button"
        className="dropdown-select-trigger"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        disabled={disabled}
        onClick={() => (open ? close(false) : openWith(null))}
        onKeyDown={onTriggerKey}
      >
        <span className="dropdown-select-label">{shown ? shown.label : ""}</span>
        <ChevronDown className="dropdown-select-arrow" size={14} aria-hidden="true" />
      </button>
      {open ? (
        <ul
          ref={menuRef}
          id={listId}
          className={placement.above ? "dropdown-select-menu is-above" : "dropdown-select-menu"}
          role="listbox"
          aria-label={ariaLabel}
          style={placement.maxHeight !== null ? { maxHeight: `${placement.maxHeight}px` } : undefined}
        >
          {options.map((option, index) => {
            const selected = index === selectedIndex;
            return (
              <li key={option.value} role="presentation">
                <button
                  type="button"
                  role="option"
                  aria-selected={selected}
                  className={selected ? "dropdown-select-option is-selected" : "dropdown-select-option"}
                  data-dropdown-option="true"
                  tabIndex={-1}
                  onClick={() => choose(option)}
                  onKeyDown={(event) => onOptionKey(event, index)}
                >
                  <span>{option.label}</span>
                  {selected ? <Check size={13} aria-hidden="true" /> : null}
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
