import { describe, expect, it } from "vitest";
import { findCountText } from "./find";

describe("find count", () => {
  it.each([
    [{ empty: true, valid: true, count: 0 }, "", false],
    [{ empty: false, valid: false, count: 0 }, "Invalid", true],
    [{ empty: false, valid: true, count: 0 }, "No results", true],
    [{ empty: false, valid: true, count: 7 }, "7 found", false],
    [{ empty: false, valid: true, count: 7, current: 3 }, "3 of 7", false],
    [{ empty: false, valid: true, count: 1000 }, "1000+ found", false],
    [{ empty: false, valid: true, count: 1000, current: 2 }, "2 of 1000+", false],
  ])("%j reads %j", (o, text, none) => {
    expect(findCountText(o)).toEqual({ text, none });
  });
});
