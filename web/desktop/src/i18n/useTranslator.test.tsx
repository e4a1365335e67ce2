// @vitest-environment jsdom
import { act, render, renderHook, screen } from "@testing-library/react";
import { currentLocale, setCurrentTranslator, DEFAULT_TRANSLATOR, createTranslator } from "./translate";
import { TranslatorProvider, fillWithElements, useLanguage, useTranslator } from "./useTranslator";

function setPreferred(languages: string[]) {
  Object.defineProperty(window.navigator, "languages", { value: languages, configurable: true });
}

afterEach(() => setCurrentTranslator(DEFAULT_TRANSLATOR));

describe("useLanguage", () => {
  it("follows the preferred languages while the app runs and sets the page language", () => {
    setPreferred(["de-DE", "en-GB"]);
    const { result } = renderHook(() => useLanguage("system"));
    expect(result.current.locale).toBe("en-GB");
    expect(currentLocale()).toBe("en-GB");
    expect(document.documentElement.lang).toBe("en");

    const first = result.current;
    setPreferred(["en-AU"]);
    act(() => {
      window.dispatchEvent(new Event("languagechange"));
    });
    expect(result.current.locale).toBe("en-AU");
    expect(currentLocale()).toBe("en-AU");
    expect(result.current).not.toBe(first);
  });

  it("keeps the same translator while language and locale stay the same", () => {
    setPreferred(["en-US"]);
    const { result, rerender } = renderHook(({ setting }) => useLanguage(setting), { initialProps: { setting: "system" } });
    const first = result.current;
    rerender({ setting: "en" });
    expect(result.current).toBe(first);
  });
});

describe("useTranslator", () => {
  it("gives the translator handed down, or the default one", () => {
    const gb = createTranslator("en", "en-GB");
    const { result } = renderHook(() => useTranslator(), {
      wrapper: ({ children }) => <TranslatorProvider translator={gb}>{children}</TranslatorProvider>,
    });
    expect(result.current).toBe(gb);
    expect(renderHook(() => useTranslator()).result.current).toBe(DEFAULT_TRANSLATOR);
  });
});

describe("fillWithElements", () => {
  it("puts elements in place of placeholders and keeps unknown ones literal", () => {
    const pieces = fillWithElements("{signIn} with {how}, or {signIn} again.", { signIn: <strong>Sign in</strong> });
    render(<p data-testid="line">{pieces}</p>);
    const line = screen.getByTestId("line");
    expect(line.textContent).toBe("Sign in with {how}, or Sign in again.");
    expect(line.querySelectorAll("strong")).toHaveLength(2);
  });
});
