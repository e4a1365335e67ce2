// The system's dark or light appearance, and the theme the root element carries.

import { useEffect, useState } from "react";

export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

/** Dark when the web view cannot tell (no window, no media queries). */
export function prefersDarkScheme(): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return true;
  return window.matchMedia(DARK_SCHEME_QUERY).matches;
}

/** Follows the system appearance while mounted. */
export function useSystemDarkScheme(): boolean {
  const [dark, setDark] = useState(prefersDarkScheme);
  useEffect(() => {
    if (typeof window === "undefined" || typeof window.matchMedia !== "function") return undefined;
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const onChange = () => setDark(query.matches);
    onChange();
    query.addEventListener?.("change", onChange);
    return () => query.removeEventListener?.("change", onChange);
  }, []);
  return dark;
}

/** `system` becomes `dark` or `light`; every other theme stays as it is. */
export function resolveTheme(theme: string, systemIsDark: boolean): string {
  if (theme === "system") return systemIsDark ? "dark" : "light";
  return theme;
}
