// The notes workspace in a real browser on the demo back end: the explorer's tree and its actions
// with their notices and undo.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, explorer, named, onDisk, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const notice = (page) => page.locator(".notice").last();

async function menu(page, target, item) {
  await target.click({ button: "right" });
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

describe("explorer", () => {
  it("shows the agents' folders apart, read-only, and filters by tag", async () => {
    const page = await demo();
    const tree = explorer(page).getByRole("tree", { name: "Notes" });
    await tree.getByText("Agent memory").waitFor();
    await row(page, "Memory").click();
    assert.equal(await row(page, "Memory").getAttribute("aria-expanded"), "true");
    const first = tree.locator(".explorer-row.file.memory").first();
    await first.click({ button: "right" });
    const readOnly = page.getByRole("menuitem", { name: "Read-only · managed by agents" });
    assert.equal(await readOnly.isDisabled(), true);
    assert.equal(await page.getByRole("menuitem", { name: "Rename…" }).count(), 0);
    await page.keyboard.press("Escape");

    await page.getByRole("searchbox", { name: "Search notes" }).fill("#project/atlas");
    await row(page, "Atlas launch plan").waitFor();
    const names = await tree.locator(".explorer-row.file .row-label").allTextContents();
    assert.deepEqual(names.sort(), ["Atlas launch plan", "Project Atlas"]);
    await screenshot(page, "explorer-tag-filter");
    await page.getByRole("searchbox", { name: "Search notes" }).press("Escape");
    await row(page, "Welcome").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("creates, renames, moves and deletes with notices, and undoes the move and the delete", async () => {
    const page = await demo();
    const tree = explorer(page).getByRole("tree", { name: "Notes" });

    // A folder through the inline field.
    await explorer(page).getByRole("button", { name: "New folder" }).click();
    await page.getByRole("textbox", { name: "Folder name" }).fill("Archive");
    await page.keyboard.press("Enter");
    await row(page, "Archive").waitFor();

    // A note in it from the folder's hover button: it opens in a tab.
    await row(page, "Archive").hover();
    await page.getByRole("button", { name: "New note in Archive" }).click();
    await row(page, "Untitled").waitFor();
    await page.getByRole("tab", { name: /Untitled/ }).waitFor();

    // Rename with F2: the tab follows.
    await row(page, "Untitled").focus();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "Note name" });
    assert.equal(await field.inputValue(), "Untitled");
    await field.fill("Reading list");
    await page.keyboard.press("Enter");
    await row(page, "Reading list").waitFor();
    await page.getByRole("tab", { name: /Reading list/ }).waitFor();
    await page.waitForFunction(() => document.activeElement?.dataset.path === "Archive/Reading list.md");

    // Move "Themes" into Archive with the picker; links in "Settings" are rewritten.
    await menu(page, row(page, "Themes"), "Move to…");
    const picker = page.getByRole("dialog", { name: "Move Themes" });
    await picker.getByRole("combobox").fill("arch");
    assert.deepEqual(await picker.getByRole("option").allTextContents(), ["Archive"]);
    await page.keyboard.press("Enter");
    await page.getByText(/^Moved Themes to Archive\./).waitFor();
    assert.match(await notice(page).locator(".notice-message").textContent(), /^Moved Themes to Archive\.( Updated links in \d+ notes?\.)?$/);
    await screenshot(page, "explorer-moved");
    await notice(page).getByRole("button", { name: "Undo" }).click();
    await tree.locator('[data-path="Themes.md"]').waitFor();
    assert.equal(await tree.locator('[data-path="Archive/Themes.md"]').count(), 0);

    // Delete with the key, then undo from the notice.
    await row(page, "Plain Markdown").focus();
    await page.keyboard.press("Delete");
    await page.getByText("Moved Plain Markdown to the trash.").waitFor();
    await tree.locator('[data-path="Plain Markdown.md"]').waitFor({ state: "detached" });
    await notice(page).getByRole("button", { name: "Undo" }).click();
    await tree.locator('[data-path="Plain Markdown.md"]').waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  // A note opened from the explorer loads while the person goes on in the explorer: its editor's
  // code arrives only once they have put the focus on the note's row, or once they are typing its
  // new name there. The focus stays where they put it, and the name goes into the name.
  for (const moment of ["the row has the focus", "the new name is being typed"]) {
    it(`leaves the focus in the explorer when the note opened before finishes loading once ${moment}`, async () => {
      const page = await demo();
      let arrive;
      const arrived = new Promise((ok) => (arrive = ok));
      await page.route(/\/assets\/NoteEditor-[^/]*\.js$/, async (route) => {
        await arrived;
        await route.continue();
      });
      // Lets the editor's code in, and waits for the frame after the next: by then the note's
      // editor has loaded and would have taken the focus.
      const loaded = async () => {
        arrive();
        await editorOf(page).locator(".cm-content").waitFor();
        await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
      };
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.dataset.path);

      await explorer(page).getByRole("button", { name: "New note" }).click();
      await page.getByRole("tab", { name: /Untitled/ }).waitFor();
      await row(page, "Untitled").focus();
      if (moment === "the row has the focus") {
        await loaded();
        assert.equal(await focused(), "Untitled.md");
      }
      await page.keyboard.press("F2");
      await page.keyboard.type("Reading");
      if (moment === "the new name is being typed") {
        await loaded();
        assert.equal(await focused(), "Note name");
      }
      await page.keyboard.type(" list");
      await page.keyboard.press("Enter");
      await row(page, "Reading list").waitFor();
      assert.match(await onDisk(page, "Reading list.md"), /^---\nid: \w+\n---\n# Reading list\n\n$/);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

const paths = (page) => page.evaluate(() => window.__quillvaneDemo.paths());
const typeAtEnd = async (page, text) => {
  await editorOf(page).locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
};

describe("note editor", () => {
  it("shows the live preview and the source, and saves what is typed", async () => {
    const page = await demo();
    await row(page, "Welcome").click();
    const editor = editorOf(page);
    await editor.locator(".cm-content").getByText("What is a cortex").first().waitFor();
    // The front matter and the marks stay out of the preview; links show their titles.
    assert.equal(await editor.locator(".cm-content").getByText("tags: [start]").count(), 0);
    assert.equal(await editor.locator(".cm-wikilink", { hasText: "What is a cortex" }).count(), 1);
    await screenshot(page, "editor-preview");

    await typeAtEnd(page, "\nTyped in the browser.");
    await page.waitForFunction(() => window.__quillvaneDemo.read("Welcome.md").endsWith("Typed in the browser."));

    // Source mode names the note in the breadcrumbs, with its save state.
    await page.keyboard.press("Control+e");
    await editor.locator(".cm-editor.cm-raw").waitFor();
    await editor.locator(".crumb.name.saved").waitFor();
    await editor.locator(".cm-content").getByText("tags: [start]").waitFor();
    await editor.locator(".cm-content").getByText("[[What is a cortex]]", { exact: false }).waitFor();
    await screenshot(page, "editor-source");

    // A link in the preview opens its note.
    await page.keyboard.press("Control+e");
    await editor.locator(".cm-wikilink", { hasText: "What is a cortex" }).click();
    await page.getByRole("tab", { name: /What is a cortex/ }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("saves what was typed when the tab closes before the pause that saves", async () => {
    const page = await demo();
    await row(page, "Settings").click();
    await editorOf(page).locator(".cm-content").getByText("Settings hold the look").waitFor();
    const before = await onDisk(page, "Settings.md");
    await typeAtEnd(page, "\nClosing words.");
    // A middle click closes the tab without taking the focus from the text first.
    await page.getByRole("tab", { name: /Settings/ }).click({ button: "middle" });
    await page.waitForFunction(() => window.__quillvaneDemo.read("Settings.md").endsWith("Closing words."));
    assert.equal(await onDisk(page, "Settings.md"), before + "\nClosing words.");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("follows a change on disk, and keeps both texts when the person had unsaved edits", async () => {
    const page = await demo();
    await row(page, "Settings").click();
    const editor = editorOf(page);
    await editor.locator(".cm-content").getByText("Settings hold the look").waitFor();

    // No unsaved edits: the new text shows, nothing is saved back.
    const theirs = "---\ntags: [settings]\n---\n# Settings\n\nRewritten by an agent.\n";
    await writeOutside(page, "Settings.md", theirs);
    await editor.locator(".cm-content").getByText("Rewritten by an agent.").waitFor();
    assert.equal(await editor.locator(".editor-error").count(), 0);

    // Unsaved edits when the change arrives: theirs is kept beside the note, ours is saved.
    await typeAtEnd(page, " Mine too.");
    const again = theirs.replace("Rewritten", "Rewritten again");
    await writeOutside(page, "Settings.md", again);
    await editor.getByText("This note changed on disk while you were editing. Your version will be saved over it.").waitFor();
    await page.getByText(/^The version on disk was kept as Settings \(conflict 2026-12-01 \d{4}\)\.md\.$/).waitFor();
    await page.waitForFunction(() => window.__quillvaneDemo.read("Settings.md").includes("Mine too."));
    const copy = (await paths(page)).find((p) => p.startsWith("Settings (conflict"));
    assert.equal(await onDisk(page, copy), again);
    assert.match(await onDisk(page, "Settings.md"), /Rewritten by an agent\.\n Mine too\.$/);
    await screenshot(page, "editor-conflict");

    // A change nobody announced meets the save: theirs is kept, ours saved over it.
    await editor.locator(".editor-error").click();
    await typeAtEnd(page, " Last word.");
    await writeOutside(page, "Settings.md", "# Settings\n\nSilently replaced.\n", false);
    await editor.getByText("This note changed on disk while you were editing. Your version was saved over it.").waitFor();
    await page.waitForFunction(() => window.__quillvaneDemo.read("Settings.md").endsWith("Last word."));
    const copies = (await paths(page)).filter((p) => p.startsWith("Settings (conflict"));
    assert.equal(copies.length, 2);
    assert.ok(await Promise.all(copies.map((p) => onDisk(page, p))).then((t) => t.includes("# Settings\n\nSilently replaced.\n")));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens an agent's note read-only", async () => {
    const page = await demo();
    await row(page, "Memory").click();
    await explorer(page).locator(".explorer-row.file.memory").first().click();
    const editor = editorOf(page);
    await editor.locator(".read-only-mark").waitFor();
    assert.equal(await editor.locator(".cm-content").getAttribute("contenteditable"), "false");
    await screenshot(page, "editor-read-only");
    await page.context().close();
  });
});

describe("properties", () => {
  it("edits tags and the person's own properties as front matter text", async () => {
    const page = await demo();
    await row(page, "Project Atlas").click();
    const panel = editorOf(page).getByLabel("Properties");
    await panel.locator(".tag-chip", { hasText: "project/atlas" }).waitFor();

    // A tag from the suggestions, then one typed: the flow list stays a flow list.
    await panel.getByRole("button", { name: "Add tag" }).click();
    await page.keyboard.type("pla");
    await panel.getByRole("option", { name: /plan/ }).waitFor();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Map Work,");
    await page.waitForFunction(() => window.__quillvaneDemo.read("Project Atlas.md").startsWith("---\ntags: [project/atlas, plan, Map-Work]\n---\n"));

    // A new property, typed as a number, then a text that YAML would read as a boolean.
    await page.keyboard.press("Escape");
    await panel.getByRole("button", { name: "Add property" }).click();
    await page.keyboard.type("rating");
    await page.keyboard.press("Enter");
    await panel.getByRole("button", { name: "Rating: text. Change its type" }).click();
    // The field shows the converted value as soon as the change is drawn (the render React runs
    // at the end of the click's task): a draft that caught up after the next paint showed the
    // old text meanwhile, and a blur then wrote it back.
    const converted = page.getByRole("menuitem", { name: "Number" });
    const shown = await converted.evaluate((item) => {
      item.click();
      return new Promise((drawn) => queueMicrotask(() => drawn(document.querySelector('.properties input[aria-label="Rating"]').value)));
    });
    assert.equal(shown, "0");
    await panel.getByRole("textbox", { name: "Rating" }).fill("4");
    await page.keyboard.press("Enter");
    await panel.getByRole("button", { name: "Add property" }).click();
    await page.keyboard.type("reviewed by");
    await page.keyboard.press("Enter");
    await panel.getByRole("textbox", { name: "Reviewed by" }).fill("yes");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__quillvaneDemo.read("Project Atlas.md").includes('rating: 4\nreviewed_by: "yes"\n---\n'), null, { timeout: 3000 }).catch(async (e) => {
      console.log(JSON.stringify(await onDisk(page, "Project Atlas.md")));
      throw e;
    });
    await screenshot(page, "properties-edited");

    // Converting to a checkbox reads "yes" as true; removing the property takes its line.
    await panel.getByRole("button", { name: "Reviewed by: text. Change its type" }).click();
    await page.getByRole("menuitem", { name: "Checkbox" }).click();
    assert.equal(await panel.getByRole("switch", { name: "Reviewed by" }).isChecked(), true);
    await panel.getByRole("button", { name: "Remove Rating" }).click();
    await page.waitForFunction(() => /^---\ntags: \[[^\]]*\]\nreviewed_by: true\n---\n# Project Atlas/.test(window.__quillvaneDemo.read("Project Atlas.md")), null, { timeout: 3000 }).catch(async (e) => {
      console.log(JSON.stringify(await onDisk(page, "Project Atlas.md")));
      throw e;
    });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows a decision's properties read-only with the managed-note footer", async () => {
    const page = await demo();
    await explorer(page).locator(".explorer-row.folder.decisions").click();
    await explorer(page).locator(".explorer-row.file.decisions").first().click();
    const panel = editorOf(page).getByLabel("Properties");
    await panel.getByText("Managed by your agents. To change this note, ask an agent to update, supersede or revalidate it.").waitFor();
    assert.equal(await panel.getByRole("button", { name: "Add property" }).count(), 0);
    assert.equal(await panel.locator("input").count(), 0);
    await screenshot(page, "properties-decision");
    await page.context().close();
  });
});

describe("callouts, math and diagrams", () => {
  const rich = [
    "# Rich",
    "",
    // A line of prose first under the title, where the cursor starts.
    "Notes in boxes.",
    "",
    "> [!warning] Mind the gap",
    "> Trains stop here.",
    "",
    "Euler: $e^{i\\pi} + 1 = 0$ and a price of $5 and $6.",
    "",
    "$$",
    "\\int_0^1 x^2 \\, dx",
    "$$",
    "",
    "```mermaid",
    "flowchart LR",
    "  A --> B(",
    "```",
    "",
  ].join("\n");

  it("draws a callout, typesets math and explains a diagram that fails, loading the libraries only then", async () => {
    const page = await demo();
    const loaded = [];
    page.on("request", (r) => /katex|mermaid/i.test(r.url()) && loaded.push(r.url()));
    const scripts = async () => loaded;
    await row(page, "Welcome").click();
    await editorOf(page).locator(".cm-content").getByText("What is a cortex").first().waitFor();
    assert.deepEqual(await scripts(), []);

    await writeOutside(page, "Rich.md", rich);
    await row(page, "Rich").click();
    const editor = editorOf(page);
    await editor.locator(".cm-callout-title", { hasText: "Mind the gap" }).waitFor();
    assert.equal(await editor.locator(".cm-callout").count(), 2);
    await editor.locator(".cm-math .katex").first().waitFor();
    assert.equal(await editor.locator(".cm-math-block .katex-display").count(), 1);
    // Two amounts of money on one line are not a formula.
    await editor.locator(".cm-content").getByText("and a price of $5 and $6.").waitFor();
    const box = editor.locator(".cm-diagram.error [role=alert]");
    await box.waitFor();
    assert.equal(await box.locator(".cm-rich-error-head").textContent(), "⚠Couldn't draw this diagram" + (await box.locator(".cm-rich-error-line").textContent()));
    assert.equal(await box.locator(".cm-rich-error-line").textContent(), "Line 2");
    assert.equal(await box.locator("p").textContent(), "Something on this line is left open, such as a bracket or a quote.");
    assert.ok((await scripts()).length > 0);
    await screenshot(page, "editor-rich");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("the first block of a note", () => {
  // A note opens with the cursor at the start of its text. Its first block is drawn as the preview
  // draws every block the person is not working on, until they click in it.
  const cases = [
    { kind: "table", text: "| Name | Role |\n|---|---|\n| Ada | lead |", drawn: ".cm-table-widget", raw: "|---|---|", click: ".cm-table-widget td" },
    { kind: "callout", text: "> [!tip] Start here\n> Read this first.", drawn: ".cm-callout-head", raw: "[!tip]", click: ".cm-callout-title" },
    { kind: "formula", text: "$$\nE = mc^2\n$$", drawn: ".cm-math-block .katex", raw: "$$", click: ".cm-math-block" },
    { kind: "diagram", text: "```mermaid\nflowchart LR\n  A --> B\n```", drawn: ".cm-diagram:not(.drawing):not(.error) svg", raw: "flowchart LR", click: ".cm-diagram" },
    { kind: "quote", text: "> Quoted words.", drawn: ".cm-md-quote", raw: "> Quoted", click: ".cm-md-quote" },
    { kind: "wiki link", text: "[[Welcome]] comes first.", drawn: ".cm-wikilink", raw: "[[Welcome]]", click: "text=comes first." },
  ];
  it("draws a table, a callout, a formula, a diagram, a quote and a wiki link on opening, and their source once clicked", async () => {
    const page = await demo();
    for (const c of cases) {
      const name = `First ${c.kind}`;
      await writeOutside(page, `${name}.md`, `# ${name}\n\n${c.text}\n\nAfter it.\n`);
      await row(page, name).click();
      const editor = editorOf(page);
      await editor.locator(c.drawn).first().waitFor();
      // The text lines as shown (block widgets are not lines of it).
      const lines = () => editor.locator(".cm-content").evaluate((el) => [...el.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n"));
      // The text has the focus, with the cursor at its start: the block is drawn all the same.
      assert.ok(await page.evaluate(() => !!document.activeElement?.closest(".tab-view:not([hidden]) .cm-content")), c.kind);
      assert.ok(!(await lines()).includes(c.raw), `${c.kind} opens drawn: ${await lines()}`);
      if (c.kind !== "quote" && c.kind !== "wiki link") await screenshot(page, `first-block-${c.kind.replace(" ", "-")}`);
      await editor.locator(c.click).first().click();
      await page.waitForFunction(([raw]) => [...document.querySelectorAll(".tab-view:not([hidden]) .note-editor .cm-line")].some((l) => l.textContent.includes(raw)), [c.raw]);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("link completion", () => {
  it("completes a note after [[, inserting the path when two notes share the title", async () => {
    const page = await demo();
    await writeOutside(page, "Archive/Themes.md", "# Themes\n\nAn older page about themes.\n");
    await row(page, "Welcome").click();
    await editorOf(page).locator(".cm-content").getByText("What is a cortex").first().waitFor();
    await typeAtEnd(page, "\nSee [[Them");
    const list = page.locator(".cm-tooltip-autocomplete");
    await list.getByText("Themes", { exact: true }).first().waitFor();
    const options = await list.locator("li").allTextContents();
    assert.ok(options.some((o) => o.startsWith("ThemesArchive")), options.join(" | "));
    await screenshot(page, "editor-completion");
    await list.locator("li", { hasText: "Archive" }).first().click();
    await page.waitForFunction(() => window.__quillvaneDemo.read("Welcome.md").endsWith("See [[Archive/Themes]]"));

    // A missing note is offered last and created.
    await page.keyboard.type(" and [[Brand new idea");
    await list.getByText("Create note “Brand new idea”").click();
    await row(page, "Brand new idea").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("trash", () => {
  it("restores a deleted note, deletes another for good and empties in two clicks", async () => {
    const page = await demo();
    for (const name of ["Plain Markdown", "Themes", "Settings"]) {
      await row(page, name).focus();
      await page.keyboard.press("Delete");
      await page.getByText(`Moved ${name} to the trash.`).waitFor();
    }
    await explorer(page).getByRole("button", { name: "Explorer actions" }).click();
    await page.getByRole("menuitem", { name: "Trash" }).click();
    const trash = page.locator(".trash-view");
    await trash.getByRole("heading", { name: "3 deleted notes" }).waitFor();
    assert.match(await trash.locator(".trash-item", { hasText: "Themes" }).locator("small").textContent(), /^the cortex · deleted just now$/);
    await screenshot(page, "trash");

    await trash.getByRole("button", { name: "Restore Plain Markdown" }).click();
    await page.getByText("Restored Plain Markdown to the cortex.").waitFor();
    await row(page, "Plain Markdown").waitFor();
    await trash.getByRole("button", { name: "Delete Themes for good" }).click();
    await page.getByText("Deleted Themes for good.").waitFor();
    await trash.getByRole("heading", { name: "1 deleted note" }).waitFor();

    await trash.getByRole("button", { name: "Empty trash" }).click();
    await trash.getByRole("button", { name: "Click again to delete them for good" }).click();
    await page.getByText("Deleted 1 note for good.").waitFor();
    await trash.getByRole("heading", { name: "The trash is empty." }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("sidebar search", () => {
  it("lists text hits under the tree with their marked words, and opens one", async () => {
    const page = await demo();
    const box = page.getByRole("searchbox", { name: "Search notes" });
    await box.fill("graph");
    const results = explorer(page).getByLabel("In the text");
    await results.locator(".text-hit").first().waitFor();
    assert.ok((await results.locator(".text-hit mark").count()) > 0);
    await screenshot(page, "sidebar-search");
    const title = (await results.locator(".hit-title").first().textContent()).trim();
    await results.locator(".text-hit").first().click();
    await page.getByRole("tab", { name: new RegExp(title) }).waitFor();

    // One letter filters the tree but searches no text.
    await box.fill("w");
    await row(page, "Welcome").waitFor();
    await page.waitForTimeout(300);
    assert.equal(await explorer(page).getByLabel("In the text").count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("calendar", () => {
  it("shows the month and creates today's daily note once", async () => {
    const page = await demo();
    await page.getByRole("navigation", { name: "Activity bar" }).getByRole("button", { name: "Calendar" }).click();
    const cal = page.getByRole("region", { name: "Calendar" });
    await cal.getByRole("heading", { name: "December 2026" }).waitFor();
    assert.equal(await cal.getByRole("gridcell", { selected: true }).getAttribute("data-day"), "2026-12-01");
    await screenshot(page, "calendar-month");

    await cal.getByRole("button", { name: "New note for today" }).click();
    await page.getByRole("tab", { name: /2026-12-01/ }).waitFor();
    await cal.getByRole("button", { name: "Open today's note" }).waitFor();
    // A second open, and Enter on the day, reuse the note: no numbered twin.
    await cal.getByRole("button", { name: "Open today's note" }).click();
    await cal.getByRole("gridcell", { selected: true }).focus();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    const daily = (await paths(page)).filter((p) => p.startsWith("Daily/"));
    assert.deepEqual(daily, ["Daily/2026-12-01.md"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
