// The layout pieces every settings tab is built of.
import { useId, type ReactNode } from "react";

export type Tone = "warning" | "success" | "";

export interface Description {
  text: string;
  tone?: Tone;
}

export function SettingsGroup({ title, aside, children }: { title?: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-group">
      {title !== undefined || aside !== undefined ? (
        <header className="settings-group-header">
          {title !== undefined ? <h3>{title}</h3> : null}
          {aside}
        </header>
      ) : null}
      <div className="settings-card">{children}</div>
    </section>
  );
}

export interface SettingsRowProps {
  label: string;
  descriptions?: readonly (Description | string | null | undefined | false)[];
  live?: boolean;
  tone?: Tone;
  children?: ReactNode;
  labelId?: string;
  descriptionId?: string;
}

function descriptionClass(tone: Tone | undefined): string {
  return tone ? `settings-row-description is-${tone}` : "settings-row-description";
}

export function SettingsRow({ label, descriptions = [], live = false, tone, children, labelId, descriptionId }: SettingsRowProps) {
  const lines = descriptions
    .filter((line): line is Description | string => typeof line === "string" ? line !== "" : Boolean(line && line.text !== ""))
    .map((line) => (typeof line === "string" ? { text: line } : line));
  return (
    <div className={tone ? `settings-row is-${tone}` : "settings-row"}>
      <div className="settings-row-text">
        <span className="settings-row-label" id={labelId}>
          {label}
        </span>
        <span id={descriptionId} hidden={lines.length === 0}>
          {lines.map((line, index) => (
            <span key={index} className={descriptionClass(line.tone)} aria-live={live ? "polite" : undefined}>
              {line.text}
            </span>
          ))}
        </span>
      </div>
      {children !== undefined && children !== null ? <div className="settings-row-control">{children}</div> : null}
    </div>
  );
}

export interface SettingsSwitchProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  description?: Description | string;
  live?: boolean;
}

export function SettingsSwitch({ label, checked, onChange, disabled = false, description, live }: SettingsSwitchProps) {
  const labelId = useId();
  const descriptionId = useId();
  const hasDescription = typeof description === "string" ? description !== "" : Boolean(description?.text);
  return (
    <SettingsRow label={label} descriptions={[description]} live={live} labelId={labelId} descriptionId={descriptionId}>
      <input
        type="checkbox"
        role="switch"
        className="settings-switch"
        aria-labelledby={labelId}
        aria-describedby={hasDescription ? descriptionId : undefined}
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
    </SettingsRow>
  );
}

export function SettingsBlock({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={className ? `settings-block ${className}` : "settings-block"}>{children}</div>;
}

/** A polite note reporting the result of an action. */
export function SettingsNote({ text }: { text: string }) {
  return (
    <p className="settings-note" role="status" aria-live="polite">
      {text}
    </p>
  );
}
