import type { CSSProperties } from "react";
import type { QuadrantId } from "../../../../core";

export interface QuadrantDisplay {
  actionKey: string;
  labelKey: string;
  color: string;
}

// Texts are catalog keys looked up when shown, so a language change takes effect at once.
export const QUADRANT_DISPLAY: Readonly<Record<QuadrantId, QuadrantDisplay>> = Object.freeze({
  1: { actionKey: "quadrant.1.action", labelKey: "quadrant.1.label", color: "var(--q1)" },
  2: { actionKey: "quadrant.2.action", labelKey: "quadrant.2.label", color: "var(--q2)" },
  3: { actionKey: "quadrant.3.action", labelKey: "quadrant.3.label", color: "var(--q3)" },
  4: { actionKey: "quadrant.4.action", labelKey: "quadrant.4.label", color: "var(--q4)" },
});

export const QUADRANTS: readonly QuadrantId[] = [1, 2, 3, 4];

export function isQuadrant(value: unknown): value is QuadrantId {
  return value === 1 || value === 2 || value === 3 || value === 4;
}

export function displayOf(quadrant: unknown): QuadrantDisplay {
  return QUADRANT_DISPLAY[isQuadrant(quadrant) ? quadrant : 4];
}

// Every quadrant-tinted style reads --q, so each tinted element sets it once.
export function quadrantStyle(quadrant: unknown): CSSProperties {
  return { "--q": displayOf(quadrant).color } as CSSProperties;
}

export function QuadrantGlyph({ quadrant }: { quadrant?: QuadrantId | null }) {
  return (
    <span className="quadrant-glyph" aria-hidden="true">
      {QUADRANTS.map((cell) => (
        <span
          key={cell}
          className={quadrant == null || quadrant === cell ? "quadrant-glyph-cell is-lit" : "quadrant-glyph-cell"}
          style={quadrantStyle(cell)}
        />
      ))}
    </span>
  );
}
