// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AiPanel, type AiPanelProps } from "./AiPanel";
import { AI_PROVIDERS } from "./providers";

const provider = (id: string) => AI_PROVIDERS.find((entry) => entry.id === id)!;

function panel(overrides: Partial<AiPanelProps>) {
  const props: AiPanelProps = {
    provider: provider("local"),
    providerState: null,
    proConfigured: false,
    text: "",
    status: "",
    busy: false,
    onChange: vi.fn(),
    onClassify: vi.fn(),
    onCancel: vi.fn(),
    onSettings: vi.fn(),
    showIntro: true,
    reviewFirst: true,
    onIntroDone: vi.fn(),
    ...overrides,
  };
  render(<AiPanel {...props} />);
  return props;
}

describe("the first-use card", () => {
  it.each([
    [true, "You check each one before it is added."],
    [false, "Tasks go straight into the matrix."],
  ])("tells what happens after a sort (review first: %s), offers an example and is dismissed", (reviewFirst, last) => {
    const props = panel({ reviewFirst });
    const card = screen.getByRole("region", { name: "How it works" });
    expect(Array.from(card.querySelectorAll("li")).map((item) => item.textContent)).toEqual([
      "Paste anything: a list, notes, an email. Or use Mic.",
      "AI splits it into tasks, sorts each into a box and picks up dates.",
      last,
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Try an example" }));
    expect(props.onChange).toHaveBeenCalledWith(
      "Pay rent tomorrow, book my annual checkup, pick up the dry cleaning today, and reorganize my phone's home screen.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(props.onIntroDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a capture is typed", { text: "call mum" }, true, false],
    ["it was dismissed", { showIntro: false }, false, false],
    ["the provider is not ready", { provider: provider("gemini"), providerState: null }, false, false],
    ["no AI is chosen", { provider: provider("none") }, false, false],
  ] as const)("when %s: card %s, example %s", (_, overrides, card, example) => {
    panel(overrides);
    expect(screen.queryByRole("region", { name: "How it works" }) !== null).toBe(card);
    expect(screen.queryByRole("button", { name: "Try an example" }) !== null).toBe(example);
  });
});
