import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { dictationSpan, setSpan } from "./dictation";

// A note "Hello world" with " I think" dictated after "Hello".
function dictated() {
  const state = EditorState.create({ doc: "Hello world", extensions: dictationSpan });
  return state.update({ changes: { from: 5, insert: " I think" }, effects: setSpan.of({ from: 5, to: 13 }) }).state;
}

describe("the dictated span", () => {
  it("follows every other change of the note", () => {
    const cases: [string, { from: number; to?: number; insert?: string }, { from: number; to: number }][] = [
      ["text put in before it", { from: 0, insert: "Oh. " }, { from: 9, to: 17 }],
      ["text put in right at its start goes before it", { from: 5, insert: "!" }, { from: 6, to: 14 }],
      ["text put in right after it stays outside", { from: 13, insert: "," }, { from: 5, to: 13 }],
      ["text after it changes nothing", { from: 14, to: 19, insert: "there" }, { from: 5, to: 13 }],
      ["a reload of the whole note puts it at the end", { from: 0, to: 19, insert: "New text on disk" }, { from: 16, to: 16 }],
    ];
    for (const [name, change, span] of cases) {
      const state = dictated();
      expect(state.update({ changes: change }).state.field(dictationSpan), name).toEqual(span);
    }
  });

  it("is what the dictation sets it to", () => {
    const state = dictated().update({ effects: setSpan.of(null) }).state;
    expect(state.field(dictationSpan)).toBeNull();
  });
});
