import { GFM, parser } from "@lezer/markdown";
import { describe, expect, it } from "vitest";
import { enclosingBlock, leaveEdit } from "./leaveBlocks";

const markdown = parser.configure(GFM);

// "‸" marks the cursor before and after; `table` is the text of the one table the editor found.
function leave(marked: string, table?: string): string | undefined {
  const pos = marked.indexOf("‸");
  const text = marked.replace("‸", "");
  const at = table ? text.indexOf(table) : -1;
  const tables = at >= 0 ? [{ from: at, to: at + table!.length }] : [];
  const block = enclosingBlock(markdown.parse(text), text, pos, { start: text.startsWith("---\n") ? text.indexOf("---\n", 4) + 4 : 0, tables });
  if (!block) return undefined;
  const edit = leaveEdit(text, block);
  let out = text;
  for (const c of [...edit.changes].reverse()) out = out.slice(0, c.from) + c.insert + out.slice(c.to ?? c.from);
  return out.slice(0, edit.cursor) + "‸" + out.slice(edit.cursor);
}

describe("leaving a block", () => {
  const T = "| a | b |\n| - | - |\n| 1 | 2 |";
  it.each([
    ["an unclosed fence gets its closing fence and a new line", "```js\nlet x‸ = 1", undefined, "```js\nlet x = 1\n```\n‸"],
    ["an unclosed fence is closed on its blank last line", "Intro\n```\nx‸\n", undefined, "Intro\n```\nx\n```\n‸"],
    ["a fence of one line is closed on a line of its own", "```py‸", undefined, "```py\n```\n‸"],
    ["a closed fence with a blank line after it: the cursor moves there", "```\na‸\n```\n\nmore", undefined, "```\na\n```\n‸\nmore"],
    ["a closed fence with text right after it gets a new line", "```\na‸\n```\nmore", undefined, "```\na\n```\n‸\nmore"],
    ["a tilde fence closes with its own length", "~~~~ sh\necho ‸\n~~~\n", undefined, "~~~~ sh\necho \n~~~\n~~~~\n‸"],
    ["a shorter fence of the other character does not close it", "````\n‸```\n", undefined, "````\n```\n````\n‸"],
    ["the cursor on the closing fence is inside the block", "```\na\n```‸", undefined, "```\na\n```\n‸"],
    ["display math", "Intro\n$$\nx^2‸\n$$\nafter", undefined, "Intro\n$$\nx^2\n$$\n‸\nafter"],
    ["display math at the end", "$$ a ‸+ b $$", undefined, "$$ a + b $$\n‸"],
    ["a table: a blank line is kept between it and the new line", `Intro\n\n${T.replace("1", "1‸")}`, T, `Intro\n\n${T}\n\n‸`],
    ["a table with two blank lines after it: the cursor moves to the second", `${T.replace("1", "‸1")}\n\n\nEnd.`, T, `${T}\n\n‸\nEnd.`],
    ["a table with one blank line before text", `${T.replace("1", "‸1")}\n\nEnd.`, T, `${T}\n\n‸\n\nEnd.`],
    ["a table ending the text with a line break", `${T.replace("1", "‸1")}\n`, T, `${T}\n\n‸`],
    ["a fence in a list item closes at the item's indent", "- ```py\n  a‸\n\nafter", undefined, "- ```py\n  a\n  ```\n‸\nafter"],
    ["a fence in a quote closes inside the quote", "> ```\n> a‸", undefined, "> ```\n> a\n> ```\n‸"],
    ["a closed fence in a list item", "- ```\n  a‸\n  ```\n- b", undefined, "- ```\n  a\n  ```\n‸\n- b"],
    ["a fence inside the front matter is not a block", "---\nx: |\n  ```‸\n---\nbody", undefined, undefined],
  ])("%s", (_, text, table, want) => {
    expect(leave(text, table)).toBe(want);
  });

  it.each([
    ["after a closed fence", "```\na\n```\nplain ‸text"],
    ["inline code that starts with backticks", "```not a fence``` ‸x"],
    ["a formula that is never closed", "$$\nx‸"],
    ["inline math", "a $x‸$ b"],
  ])("finds no block %s", (_, text) => {
    expect(leave(text)).toBeUndefined();
  });
});
