// Code blocks and leaving blocks in the note editor, in a real browser on the demo back end: a
// fenced block draws as a box with its language and without its fences until the cursor is in it,
// and Ctrl+Enter, ArrowDown at the end and a click below the end put the cursor after a block.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const onDisk = (page, path) =>
  page.waitForFunction((p) => window.__quillvaneDemo.read(p), path).then((h) => h.jsonValue());

// Waits until the saved note reads `want`, then says what it reads.
async function savedAs(page, path, want) {
  await page.waitForFunction(([p, w]) => window.__quillvaneDemo.read(p) === w, [path, want], { timeout: 4000 }).catch(() => {});
  assert.equal(await onDisk(page, path), want);
}

// Opens a note written outside, its text drawn in the editor.
async function openNote(page, name, text) {
  await writeOutside(page, `${name}.md`, text);
  await row(page, name).click();
  const editor = editorOf(page);
  await editor.locator(".cm-content").waitFor();
  return editor;
}

// Puts the cursor at the end of the first line holding `word`.
async function clickAfter(editor, word) {
  await editor.locator(".cm-line", { hasText: word }).first().getByText(word).click();
  await editor.page().keyboard.press("End");
}

describe("code blocks", () => {
  it("show their language without fences, and their source with the leave hint while the cursor is in them", async () => {
    const page = await demo();
    const editor = await openNote(page, "Snippet", "# Snippet\n\nHow to count.\n\n```js\nconst n = 1; // one\n\nreturn n;\n```\n\nAfter the code.\n");
    const lines = editor.locator(".cm-line.cm-lp-code");
    await lines.first().waitFor();
    // Blank lines of the block belong to its box; the fences are hidden, the language named.
    assert.equal(await lines.count(), 5);
    assert.deepEqual(await lines.allTextContents(), ["js", "const n = 1; // one", "", "return n;", ""]);
    assert.match(await lines.first().getAttribute("class"), /cm-lp-code-first/);
    assert.match(await lines.last().getAttribute("class"), /cm-lp-code-last/);
    assert.equal(await editor.locator(".cm-lp-code-text").count(), 2);
    const look = await lines.nth(1).evaluate((e) => {
      const probe = document.createElement("div");
      probe.style.background = "var(--surface)";
      document.body.append(probe);
      const surface = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const s = getComputedStyle(e);
      return { surface: s.backgroundColor === surface, font: s.fontFamily.split(",")[0], left: s.paddingLeft, right: s.paddingRight };
    });
    assert.deepEqual(look, { surface: true, font: '"IBM Plex Mono"', left: "14px", right: "14px" });
    // The language's own colours: the keyword is not drawn like the name after it.
    const colour = (el) => el.evaluate((e) => getComputedStyle(e).color);
    assert.notEqual(await colour(editor.locator(".cm-lp-code span", { hasText: /^const$/ }).last()), await colour(lines.nth(1)));
    await page.getByRole("searchbox", { name: "Search notes" }).click();
    await screenshot(page, "editor-code-block");

    await clickAfter(editor, "return n;");
    await editor.locator(".cm-lp-leave-hint").waitFor();
    assert.deepEqual(await lines.allTextContents(), ["```js", "const n = 1; // one", "", "return n;", "```Ctrl+Enter to leave"]);
    assert.equal(await editor.locator(".cm-lp-code-label").count(), 0);
    await screenshot(page, "editor-code-block-source");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("leaving blocks", () => {
  it("closes an unclosed fence with Ctrl+Enter and goes on below it", async () => {
    const page = await demo();
    const editor = await openNote(page, "Open fence", "# Open fence\n\nIntro.\n\n~~~~ sh\necho hi");
    await clickAfter(editor, "echo hi");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.type("Next.");
    await savedAs(page, "Open fence.md", "# Open fence\n\nIntro.\n\n~~~~ sh\necho hi\n~~~~\nNext.");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("starts a line after a closing code block with a click below the note or ArrowDown at its end", async () => {
    const page = await demo();
    const text = "# Tail\n\nIntro.\n\n```\ncode\n```";
    const editor = await openNote(page, "Tail", text);
    const box = await editor.locator(".cm-lp-code-last").boundingBox();
    await page.mouse.click(box.x + 40, box.y + box.height + 40);
    await page.keyboard.type("Below.");
    await savedAs(page, "Tail.md", `${text}\nBelow.`);

    // A text the editor did not write itself, so that it takes it in.
    const other = text.replace("code", "more code");
    await writeOutside(page, "Tail.md", other);
    await editor.locator(".cm-line", { hasText: "Below." }).waitFor({ state: "detached" });
    await clickAfter(editor, "more code");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.type("Down.");
    await savedAs(page, "Tail.md", `${other}\nDown.`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("leaves a display formula with Ctrl+Enter, which reads as code while edited", async () => {
    const page = await demo();
    const editor = await openNote(page, "Formula", "# Formula\n\nIntro.\n\n$$\nx^2 + 1\n$$\nThe end.");
    await editor.locator(".cm-math-block .katex").waitFor();
    await editor.locator(".cm-math-block").click();
    await editor.locator(".cm-lp-leave-hint").waitFor();
    assert.deepEqual(await editor.locator(".cm-line.cm-lp-code").allTextContents(), ["$$", "x^2 + 1", "$$Ctrl+Enter to leave"]);
    await screenshot(page, "editor-math-source");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.type("Added.");
    await savedAs(page, "Formula.md", "# Formula\n\nIntro.\n\n$$\nx^2 + 1\n$$\nAdded.\nThe end.");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
