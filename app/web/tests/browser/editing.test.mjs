// Acting on a note's text in a real browser on the demo back end: the formatting keys, the text's
// context menu, find and replace, the block menu, the editor's commands and a read-only note.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, onDisk, pages, screenshot } from "./support.mjs";

const openPage = pages();

const BODY = "# Editing\n\nalpha beta gamma\n\none\ntwo\nthree\n\nlast line\n";

// Waits until the saved file passes `f`; a timeout shows what the file held.
const saved = (page, path, f) =>
  page
    .waitForFunction(([p, src]) => new Function("t", `return (${src})(t)`)(window.__quillvaneDemo.read(p) ?? ""), [path, f.toString()], { timeout: 5000 })
    .catch(async (e) => {
      throw new Error(`${e.message}\n${path} holds:\n${await onDisk(page, path)}`);
    });
const line = (page, text) => editorOf(page).locator(".cm-line", { hasText: text }).first();

// A page with a note of our own open in the editor, the cursor at the end of `at`'s line.
async function withNote(text = BODY, path = "Editing.md") {
  const page = await openPage({ query: "?site", storage: named });
  await page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t), [path, text]);
  await page.getByRole("region", { name: "Explorer" }).getByRole("treeitem", { name: path.replace(/\.md$/, ""), exact: true }).click();
  await editorOf(page).locator(".cm-content").getByText("alpha beta gamma").first().waitFor();
  return page;
}

async function cursorIn(page, text, fromEnd) {
  await line(page, text).click();
  await page.keyboard.press("End");
  for (let i = 0; i < fromEnd; i++) await page.keyboard.press("ArrowLeft");
}

// The middle of a word of a line on the screen.
function wordCenter(page, lineText, word) {
  return line(page, lineText).evaluate((el, w) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.textContent.indexOf(w);
      if (i < 0) continue;
      const r = document.createRange();
      r.setStart(n, i + 1);
      r.setEnd(n, i + 2);
      const box = r.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    throw new Error(`no ${w}`);
  }, word);
}

async function menuPath(page, ...labels) {
  for (const [i, label] of labels.entries()) {
    const item = page.getByRole("menuitem", { name: label, exact: true });
    if (i < labels.length - 1) await item.hover();
    else await item.click();
  }
}

describe("formatting", () => {
  it("wraps the word at the cursor with the keys and takes the marks off again", async () => {
    const page = await withNote();
    await cursorIn(page, "alpha beta gamma", 8); // between "be" and "ta"
    const steps = [
      ["Control+b", "alpha **beta** gamma"],
      ["Control+b", "alpha beta gamma"],
      ["Control+b", "alpha **beta** gamma"],
      ["Control+i", "alpha ***beta*** gamma"],
      ["Control+b", "alpha *beta* gamma"],
      ["Control+i", "alpha beta gamma"],
      ["Control+Shift+X", "alpha ~~beta~~ gamma"],
      ["Control+Shift+X", "alpha beta gamma"],
      ["Control+Shift+H", "alpha ==beta== gamma"],
    ];
    for (const [key, want] of steps) {
      await page.keyboard.press(key);
      await saved(page, "Editing.md", new Function(`return (t) => t.includes(${JSON.stringify(`\n${want}\n`)})`)());
    }
    // The whole step is one undo.
    await page.keyboard.press("Control+z");
    await saved(page, "Editing.md", (t) => t.includes("\nalpha beta gamma\n"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("formats, turns lines into a numbered list and inserts blocks from the context menu", async () => {
    const page = await withNote();
    // Select "one" to "three" and number them.
    await cursorIn(page, "one", 0);
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+End");
    await line(page, "two").click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Text" });
    await menu.waitFor();
    assert.deepEqual(await menu.locator(":scope > [role=menuitem] .menu-label").allTextContents(), ["Cut", "Copy", "Paste", "Select all", "Format", "Turn into", "Insert", "Show source"]);
    await page.getByRole("menuitem", { name: "Turn into" }).hover();
    const turn = page.getByRole("menu", { name: "Turn into" });
    await turn.waitFor();
    await screenshot(page, "editing-context-menu");
    await menuPath(page, "Numbered list");
    await saved(page, "Editing.md", (t) => t.includes("\n1. one\n2. two\n3. three\n"));
    await menu.waitFor({ state: "detached" });

    // A right click on a word puts the cursor there; Format › Inline code wraps the word.
    const at = await wordCenter(page, "alpha beta gamma", "alpha");
    await page.mouse.click(at.x, at.y, { button: "right" });
    await menuPath(page, "Format", "Inline code");
    await saved(page, "Editing.md", (t) => t.includes("\n`alpha` beta gamma\n"));

    // Keyboard: ArrowRight opens a submenu, Escape closes only it.
    await line(page, "last line").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Turn into" }).focus();
    await page.keyboard.press("ArrowRight");
    await page.getByRole("menu", { name: "Turn into" }).waitFor();
    assert.equal(await page.getByRole("menuitem", { name: "Text" }).locator(".lucide-check").count(), 1);
    await page.keyboard.press("Escape");
    await page.getByRole("menu", { name: "Turn into" }).waitFor({ state: "detached" });
    assert.equal(await menu.count(), 1);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    // Insert › Table on a line with text goes two lines below it.
    await line(page, "last line").click({ button: "right" });
    await menuPath(page, "Insert", "Table");
    await saved(page, "Editing.md", (t) => t.endsWith("last line\n\n| Column | Column | Column |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("find", () => {
  it("counts, highlights and moves through matches, and replaces", async () => {
    const page = await withNote(BODY + "\n" + "z".repeat(1200) + "\n");
    await cursorIn(page, "last line", 0);
    await page.keyboard.press("Control+f");
    const panel = editorOf(page).getByRole("search");
    const find = panel.getByRole("textbox", { name: "Find" });
    const count = panel.locator(".find-count");
    await find.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Find");
    await page.keyboard.type("a");
    await count.getByText("6 found").waitFor();
    assert.ok((await editorOf(page).locator(".cm-searchMatch").count()) > 0);
    await page.keyboard.press("Enter");
    await count.getByText("1 of 6").waitFor();
    await page.keyboard.press("Enter");
    await count.getByText("2 of 6").waitFor();
    await page.keyboard.press("Shift+Enter");
    await count.getByText("1 of 6").waitFor();
    await screenshot(page, "editing-find");

    await find.fill("z");
    await count.getByText("1000+ found").waitFor();
    await find.fill("nothing here");
    await count.getByText("No results").waitFor();
    assert.equal(await panel.evaluate((e) => e.classList.contains("no-match")), true);
    await find.fill("(");
    await page.keyboard.press("Alt+r");
    assert.equal(await panel.getByRole("button", { name: "Regular expression" }).getAttribute("aria-pressed"), "true");
    await count.getByText("Invalid").waitFor();
    await page.keyboard.press("Alt+r");

    // Replace: Ctrl+H shows the row and focuses it; Ctrl+Enter replaces every match.
    await find.fill("gamma");
    await page.keyboard.press("Control+h");
    const replace = panel.getByRole("textbox", { name: "Replace" });
    await replace.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Replace");
    await page.keyboard.type("delta");
    await page.keyboard.press("Control+Enter");
    await saved(page, "Editing.md", (t) => t.includes("alpha beta delta"));
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cm-content")), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("leaves the writing entries out on an agent's note", async () => {
    const page = await openPage({ query: "?site", storage: named });
    const explorer = page.getByRole("region", { name: "Explorer" });
    await explorer.getByRole("treeitem", { name: "Memory", exact: true }).click();
    await explorer.locator(".explorer-row.file.memory").first().click();
    const editor = editorOf(page);
    await editor.locator(".read-only-mark").waitFor();
    // At the line's left edge: the first line under the title holds a link, which a click would follow.
    await editor.locator(".cm-line:visible").first().click({ position: { x: 1, y: 5 } });
    await page.keyboard.press("Control+f");
    await editor.getByRole("search").waitFor();
    assert.equal(await editor.getByRole("button", { name: "Toggle replace" }).count(), 0);
    await page.keyboard.press("Control+h");
    assert.equal(await editor.getByRole("textbox", { name: "Replace" }).isVisible(), false);
    await page.keyboard.press("Escape");

    await editor.locator(".cm-line:visible").first().click({ button: "right", position: { x: 1, y: 5 } });
    const labels = await page.getByRole("menu", { name: "Text" }).locator(":scope > [role=menuitem] .menu-label").allTextContents();
    assert.deepEqual(labels, ["Copy", "Select all", "Show source"]);
    await page.keyboard.press("Escape");

    await editor.getByRole("button", { name: "More actions" }).click();
    const more = page.getByRole("menu", { name: "More actions" });
    assert.deepEqual(await more.locator(".menu-label").allTextContents(), [
      "Show source", "Bookmark", "Copy link", "Copy relative path", "Reveal in file manager", "Read-only · managed by agents",
    ]);
    // A second press closes it.
    await editor.getByRole("button", { name: "More actions" }).click();
    await more.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("block menu", () => {
  it("opens at a slash, filters, and inserts the chosen block", async () => {
    const page = await withNote();
    const menu = page.getByRole("listbox", { name: "Insert a block" });

    // On an empty line: every block under its section, below the "/".
    await cursorIn(page, "alpha beta gamma", 0);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.type("/");
    await menu.waitFor();
    assert.deepEqual((await menu.locator(".block-section").allTextContents()).slice(0, 3), ["Text", "Lists", "Links"]);
    const slash = await line(page, "/").boundingBox();
    const box = await menu.boundingBox();
    // Just below the "/" (its glyph is shorter than the line) and 290 pixels wide.
    assert.ok(box.y > slash.y + slash.height / 2 && box.y <= slash.y + slash.height + 4 && box.width === 290, JSON.stringify({ slash, box }));
    await screenshot(page, "editing-block-menu");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await page.keyboard.press("Backspace");

    // In the middle of a word a slash is only a slash.
    await cursorIn(page, "last line", 0);
    await page.keyboard.type("/");
    await page.waitForTimeout(100);
    assert.equal(await menu.count(), 0);
    await page.keyboard.press("Backspace");

    // A query ranks the blocks without sections.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("/");
    await menu.waitFor();
    await page.keyboard.type("tab");
    assert.equal(await menu.getByRole("option").first().locator(".block-label").textContent(), "Table");
    assert.equal(await menu.locator(".block-section").count(), 0);
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    await saved(page, "Editing.md", (t) => t.endsWith("last line\n\n| Column | Column | Column |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n"));
    // The first field (the head's "Column", all three linked) is selected: typing renames them.
    await page.keyboard.type("Name");
    await saved(page, "Editing.md", (t) => t.includes("| Name | Name | Name |"));

    // No match: the menu says so and Enter then breaks the line.
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("/zzz");
    await menu.getByText("No blocks match “zzz”").waitFor();
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    await saved(page, "Editing.md", (t) => t.endsWith("\n/zzz\n"));

    // The arrow keys move the active row; a click chooses a row.
    await page.keyboard.type("/quo");
    await menu.waitFor();
    await menu.getByRole("option", { name: /Quote/ }).click();
    await page.keyboard.type("Said.");
    await saved(page, "Editing.md", (t) => t.endsWith("\n/zzz\n> Said."));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("runs the insert commands from the palette", async () => {
    const page = await withNote();
    await cursorIn(page, "last line", 0);
    await page.keyboard.press("Control+p");
    await page.keyboard.type("insert a callout");
    assert.equal(await page.getByRole("option").first().textContent(), "Editor: Insert a callout");
    await page.keyboard.press("Enter");
    await saved(page, "Editing.md", (t) => t.endsWith("last line\n\n> [!note] Title\n> \n"));
    // The callout's kind is the first field: typing replaces it.
    await page.keyboard.type("tip");
    await saved(page, "Editing.md", (t) => t.endsWith("> [!tip] Title\n> \n"));

    // Today's date and the link to today's note, from the menu (the clock stands at 2026-12-01).
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("/dat");
    assert.equal(await page.getByRole("option").first().locator(".block-label").textContent(), "Today's date");
    await page.keyboard.press("Enter");
    await page.keyboard.type(" /dai");
    await page.keyboard.press("Enter");
    await saved(page, "Editing.md", (t) => t.endsWith("> \n2026-12-01 [[2026-12-01]]"));

    // A link to a note: "[[]]" with the completion open inside it.
    await page.keyboard.press("Control+p");
    await page.keyboard.type("link to a note");
    await page.keyboard.press("Enter");
    await page.locator(".cm-tooltip-autocomplete").waitFor();
    await saved(page, "Editing.md", (t) => t.endsWith("[[2026-12-01]][[]]"));
    await page.keyboard.press("Escape");

    await page.keyboard.press("Control+p");
    await page.keyboard.type("insert a block");
    assert.equal(await page.getByRole("option").first().textContent(), "Editor: Insert a block…/ at the start of a line");
    await page.keyboard.press("Enter");
    await page.getByRole("listbox", { name: "Insert a block" }).waitFor();
    await page.keyboard.press("Escape");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
