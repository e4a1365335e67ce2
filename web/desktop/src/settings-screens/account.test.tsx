// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import { ProUnavailableTab } from "./account";

it("the Account tab of a build without the hosted service says so and offers nothing", () => {
  const { container } = render(<ProUnavailableTab />);
  expect(screen.getByRole("heading", { name: "Priomark Pro" })).toBeTruthy();
  expect(container.querySelector(".settings-row-label")?.textContent).toBe(
    "Pro is not available in this build. Everything else works: pick Local AI or a cloud provider on the AI tab, or keep adding tasks by hand.",
  );
  expect(container.querySelector("button")).toBeNull();
});
