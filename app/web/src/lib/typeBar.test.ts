import { describe, expect, it } from "vitest";
import { countTypes, typeBarLabel } from "./typeBar";

describe("type bar", () => {
  it("counts notes by folder and names each count, one in the singular", () => {
    const c = countTypes([{ folder: "user" }, { folder: "memory" }, { folder: "memory" }, { folder: "facts" }, { folder: "assets" }]);
    expect(c).toEqual({ notes: 1, memories: 2, decisions: 0, facts: 1 });
    expect(typeBarLabel(c)).toBe("1 note, 2 memories, 0 decisions, 1 fact");
    expect(typeBarLabel({ notes: 1200, memories: 0, decisions: 1, facts: 0 }, (n) => n.toLocaleString("en-US"))).toBe("1,200 notes, 0 memories, 1 decision, 0 facts");
  });
});
