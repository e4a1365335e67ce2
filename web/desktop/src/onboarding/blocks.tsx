// Building blocks of welcome-style dialogs: step buttons, a titled panel and choice cards
// that behave as one radio group.
import { useId, type KeyboardEvent, type ReactNode } from "react";

export interface WelcomeStepNavProps {
  label: string;
  steps: readonly string[];
  stepIndex: number;
  canSelect?: (index: number) => boolean;
  onSelect: (index: number) => void;
}

export function WelcomeStepNav({ label, steps, stepIndex, canSelect, onSelect }: WelcomeStepNavProps) {
  return (
    <nav className="welcome-steps" aria-label={label}>
      {steps.map((name, index) => (
        <button
          key={name}
          type="button"
          className={index === stepIndex ? "is-active" : index < stepIndex ? "is-complete" : undefined}
          aria-current={index === stepIndex ? "step" : undefined}
          onClick={() => {
            if (!canSelect || canSelect(index)) onSelect(index);
          }}
        >
          <span className="welcome-step-number">{index + 1}</span>
          <span>{name}</span>
        </button>
      ))}
    </nav>
  );
}

export function WelcomePanel({ eyebrow, title, children }: { eyebrow?: string; title: string; children?: ReactNode }) {
  return (
    <section className="welcome-panel">
      <header className="welcome-intro">
        {eyebrow ? <p className="welcome-eyebrow">{eyebrow}</p> : null}
        <h3>{title}</h3>
      </header>
      <div className="welcome-panel-body">{children}</div>
    </section>
  );
}

export interface WelcomeChoiceCardProps {
  title: string;
  body: string;
  hint?: string;
  selected: boolean;
  focusable?: boolean;
  /** A choice this build cannot offer: shown, with its hint saying why, but not selectable. */
  disabled?: boolean;
  onSelect: () => void;
}

export function WelcomeChoiceCard({ title, body, hint, selected, focusable = selected, disabled = false, onSelect }: WelcomeChoiceCardProps) {
  const id = useId();
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      aria-labelledby={`${id}-title`}
      aria-describedby={hint ? `${id}-body ${id}-hint` : `${id}-body`}
      tabIndex={focusable ? 0 : -1}
      disabled={disabled || undefined}
      className={selected ? "welcome-path-card welcome-choice-card is-selected" : "welcome-path-card welcome-choice-card"}
      onClick={onSelect}
    >
      <span className="welcome-choice-title" id={`${id}-title`}>
        {title}
        {selected ? <span aria-hidden="true"> ✓</span> : null}
      </span>
      <span id={`${id}-body`}>{body}</span>
      {hint ? (
        <small id={`${id}-hint`} className="welcome-choice-hint">
          {hint}
        </small>
      ) : null}
    </button>
  );
}

/** Arrow keys, Home and End move the selection between the group's radio cards, wrapping. */
export function moveRadioFocus(event: KeyboardEvent<HTMLElement>): void {
  const cards = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')).filter(
    (card) => !(card as HTMLButtonElement).disabled,
  );
  const index = cards.indexOf(event.target as HTMLElement);
  if (index < 0 || cards.length === 0) return;
  const last = cards.length - 1;
  let next: number;
  switch (event.key) {
    case "ArrowRight":
    case "ArrowDown":
      next = index === last ? 0 : index + 1;
      break;
    case "ArrowLeft":
    case "ArrowUp":
      next = index === 0 ? last : index - 1;
      break;
    case "Home":
      next = 0;
      break;
    case "End":
      next = last;
      break;
    default:
      return;
  }
  event.preventDefault();
  cards[next].focus();
  cards[next].click();
}
