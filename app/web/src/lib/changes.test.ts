import { expect, it } from "vitest";
import { ChangeBuffer } from "./changes";

it("handles changes at once while visible, an empty list as everything", () => {
  const b = new ChangeBuffer();
  expect(b.arrive(["a", "a"], true)).toEqual({ paths: ["a"], all: false });
  expect(b.arrive([], true)).toEqual({ paths: [], all: true });
  expect(b.shown()).toBeNull();
});

it("folds hidden changes into one when the page shows", () => {
  const b = new ChangeBuffer();
  for (const paths of [["a"], ["b"], ["a"]]) expect(b.arrive(paths, false)).toBeNull();
  expect(b.shown()).toEqual({ paths: ["a", "b"], all: false });
  expect(b.shown()).toBeNull();
});

it("remembers an empty list that arrived while hidden", () => {
  const b = new ChangeBuffer();
  b.arrive([], false);
  b.arrive(["a"], false);
  expect(b.shown()).toEqual({ paths: ["a"], all: true });
});
