// The note's title field and its hidden start, the note's cards beside the text, and templates,
// in a real browser on the demo back end.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, onDisk, pages, row, screenshot } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const write = (page, path, text) => page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t, true), [path, text]);
const waitDisk = (page, path, test) =>
  page.waitForFunction(([p, src]) => new Function("t", `return ${src}`)(window.__quillvaneDemo.read(p) ?? ""), [path, test], { timeout: 5000 }).catch(async (e) => {
    console.log(JSON.stringify(await onDisk(page, path)));
    throw e;
  });

async function openNote(page, path, text) {
  await write(page, path, text);
  await row(page, path.replace(/\.md$/, "").split("/").pop()).click();
  await editorOf(page).locator(".cm-content").waitFor();
  return editorOf(page);
}

describe("title field", () => {
  it("shows the title above the text and writes it back as the heading; the file follows the title", async () => {
    const page = await demo();
    const editor = await openNote(page, "Plan.md", "---\ntags: [work]\n---\n# Plan\n\nFirst line.\nSecond line.\n");
    const title = editor.getByRole("textbox", { name: "Title" });
    assert.equal(await title.textContent(), "Plan");
    await editor.locator(".cm-content").getByText("First line.").waitFor();
    // Neither the front matter nor the title line shows as text.
    assert.equal(await editor.locator(".cm-content").getByText("tags: [work]").count(), 0);
    assert.equal(await editor.locator(".cm-content").getByText("Plan").count(), 0);
    await screenshot(page, "title-field");

    // Typing in the field rewrites the heading; leaving it renames the file.
    await title.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" for May");
    await page.keyboard.press("Enter");
    await waitDisk(page, "Plan for May.md", 't.startsWith("---\\ntags: [work]\\n---\\n# Plan for May\\n\\nFirst line.")');
    await page.getByRole("tab", { name: /Plan for May/ }).waitFor();
    // Enter put the cursor at the start of the body.
    await page.keyboard.type("Top. ");
    await waitDisk(page, "Plan for May.md", 't.includes("\\n\\nTop. First line.")');

    // ArrowUp on the first body line goes into the field; ArrowDown at its end comes back.
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Title");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cm-content")), true);

    // Everything selected and deleted: the front matter and the title stay.
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Delete");
    await page.keyboard.type("Only this.");
    await waitDisk(page, "Plan for May.md", 't === "---\\ntags: [work]\\n---\\n# Plan for May\\n\\nOnly this."');
    assert.equal(await title.textContent(), "Plan for May");

    // Undo goes back through the body edits and the title edit; the field follows.
    for (let i = 0; i < 14 && (await title.textContent()) !== "Plan"; i++) await page.keyboard.press("Control+z");
    assert.equal(await title.textContent(), "Plan");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("pastes at the very start after the title, and a pasted line break becomes a space", async () => {
    const page = await demo();
    const editor = await openNote(page, "Paste.md", "# Paste\n\nBody.\n");
    await editor.locator(".cm-content").getByText("Body.").click();
    await page.keyboard.press("Control+Home");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "Pasted ");
      document.querySelector(".tab-view:not([hidden]) .cm-content").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await waitDisk(page, "Paste.md", 't === "# Paste\\n\\nPasted Body.\\n"');

    const title = editor.getByRole("textbox", { name: "Title" });
    await title.click();
    await page.keyboard.press("End");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "\ntwo\nlines");
      document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await waitDisk(page, "Paste.md", 't.startsWith("# Paste two lines\\n\\n")');
    await page.context().close();
  });

  it("adds a title above a body that starts with a lower heading", async () => {
    const page = await demo();
    const editor = await openNote(page, "Sub.md", "---\nstatus: draft\n---\n## Section\n\nText.\n");
    const title = editor.getByRole("textbox", { name: "Title" });
    assert.equal(await title.textContent(), "");
    await editor.locator(".cm-content").getByText("Section").waitFor();
    await title.click();
    await page.keyboard.type("Named");
    await waitDisk(page, "Sub.md", 't === "---\\nstatus: draft\\n---\\n# Named\\n\\n## Section\\n\\nText.\\n"');
    // A level-1 heading typed in the text stays text.
    await page.keyboard.press("Enter");
    await page.keyboard.type("# Typed heading\n");
    await editor.locator(".cm-content").getByText("Typed heading").waitFor();
    assert.equal(await title.textContent(), "Named");
    // Source mode shows the whole file; back in the preview the title hides again.
    await page.keyboard.press("Control+e");
    await editor.locator(".cm-content").getByText("# Named").waitFor();
    assert.equal(await title.count(), 0);
    await page.keyboard.press("Control+e");
    assert.equal(await title.textContent(), "Named");
    assert.equal(await editor.locator(".cm-content").getByText("# Named").count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("selects the title of a new note so typing replaces it, and strikes through an ended note's title", async () => {
    const page = await demo();
    await page.getByRole("region", { name: "Explorer" }).getByRole("button", { name: "New note" }).click();
    const title = editorOf(page).getByRole("textbox", { name: "Title" });
    await title.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Title" && getSelection().toString() === "Untitled");
    await page.keyboard.type("Fresh idea");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /Fresh idea/ }).waitFor();
    assert.match(await onDisk(page, "Fresh idea.md"), /# Fresh idea/);

    const ended = await openNote(page, "Old way.md", "---\nstatus: retired\n---\n# Old way\n\nNo longer.\n");
    await ended.locator(".note-title.ended").waitFor();
    await page.context().close();
  });
});

async function command(page, title) {
  await page.keyboard.press("Control+p");
  const palette = page.getByRole("dialog", { name: "Command palette" });
  await palette.getByRole("combobox").fill(title);
  await palette.getByRole("option", { name: new RegExp(`^Note: ${title}`) }).first().click();
}

const MEETING = "---\nid: tmpl1\ntags: [meeting]\nstatus: draft\n---\n## Notes for {{title}}\n\nHeld {{date:dddd, MMMM D}} at {{ TIME }}; {{other}} stays.\n";

describe("templates", () => {
  it("says where templates live while there are none, then makes a note from one", async () => {
    const page = await demo();
    await command(page, "New note from template");
    const picker = page.getByRole("dialog", { name: "New note from template" });
    await picker.getByText("No templates yet. Notes in the Templates/ folder are templates; Settings › Notes sets which folder.").waitFor();
    assert.equal(await picker.getByRole("combobox").getAttribute("placeholder"), "New note from template…");
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });

    await write(page, "Templates/Meeting.md", MEETING);
    await write(page, "Templates/Work/Weekly review.md", "# Week {{date:W}}\n");
    await command(page, "New note from template");
    await picker.getByRole("option").nth(1).waitFor();
    await picker.getByRole("combobox").fill("zzz");
    await picker.getByText("No template matches.").waitFor();
    await picker.getByRole("combobox").fill("week");
    assert.deepEqual(await picker.getByRole("option").allTextContents(), ["Weekly reviewTemplates/Work"]);
    await picker.getByRole("combobox").fill("meet");
    await screenshot(page, "template-picker");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /Untitled/ }).waitFor();
    // The title heading goes after the template's front matter; the clock is fixed at 1 Dec 2026.
    const made = await onDisk(page, "Untitled.md");
    assert.match(made, /^---\n(id: \w+\n)?tags: \[meeting\]\nstatus: draft\n(id: \w+\n)?---\n# Untitled\n\n## Notes for Untitled\n\nHeld Tuesday, December 1 at \d\d:\d\d; \{\{other\}\} stays\.\n$/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("inserts a template at the cursor: new properties into the note's front matter, the body at the cursor", async () => {
    const page = await demo();
    await write(page, "Templates/Meeting.md", MEETING);
    const editor = await openNote(page, "Standup.md", "---\ntags: [work]\n---\n# Standup\n\nBefore.\n");
    await editor.locator(".cm-content").getByText("Before.").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await command(page, "Insert template");
    await page.getByRole("dialog", { name: "Insert template" }).getByRole("option", { name: /Meeting/ }).click();
    await waitDisk(page, "Standup.md", 't.startsWith("---\\ntags: [work]\\nstatus: draft\\n---\\n# Standup\\n\\nBefore.\\n## Notes for Standup\\n\\nHeld Tuesday, December 1 at ")');
    // The cursor is after the inserted body, in the text.
    await page.keyboard.type("After.");
    await waitDisk(page, "Standup.md", 't.endsWith("{{other}} stays.\\nAfter.\\n")');
    assert.equal(await editor.getByRole("textbox", { name: "Title" }).textContent(), "Standup");

    // Not offered for a read-only note.
    await page.getByRole("region", { name: "Explorer" }).getByRole("treeitem", { name: "Memory", exact: true }).click();
    await page.getByRole("region", { name: "Explorer" }).locator(".explorer-row.file.memory").first().click();
    await editorOf(page).locator(".read-only-mark").waitFor();
    await page.keyboard.press("Control+p");
    await page.getByRole("dialog", { name: "Command palette" }).getByRole("combobox").fill("Insert template");
    await page.getByText("No matching commands.").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("about this note", () => {
  it("shows the note's cards beside the text: properties, reach, outline, links and files", async () => {
    const page = await demo();
    await write(page, "Guide.md", "---\ntags: [docs]\nstatus: draft\n---\n# Guide\n\nIntro with [[Welcome]] and ![chart](assets/chart.png).\n\n## Setup\n\nText.\n\n### Details\n\n> ## Quoted\n\nLast\n===\n");
    await write(page, "Linker.md", "# Linker\n\nSee [[Guide]].\n");
    const editor = await openNote(page, "Guide.md", await onDisk(page, "Guide.md"));
    // The button shows only in a pane at least 760 pixels wide.
    assert.equal(await editor.getByRole("button", { name: "About this note" }).count(), 0);
    await page.getByRole("button", { name: "Close the graph pane" }).click();
    await editor.getByRole("button", { name: "About this note" }).click();
    const cards = editor.getByRole("complementary", { name: "About this note" });
    await cards.waitFor();
    assert.deepEqual(await cards.locator(".card-title").allTextContents(), ["Properties", "Local graph", "Outline", "Links", "Files"]);
    // The hidden title is not in the outline; setext and quoted headings are.
    assert.deepEqual(await cards.locator(".outline-row").allTextContents(), ["Setup", "Details", "Quoted", "Last"]);
    assert.deepEqual(await cards.locator(".card-group h4").allTextContents(), ["Linked from", "Links to"]);
    assert.deepEqual(await cards.locator(".card-note").allTextContents(), ["Linker", "Welcome"]);
    assert.equal(await cards.locator(".card-file").textContent(), "chartPNG");
    // The panel above the text leaves its card and the links footer to the column.
    assert.equal(await editor.locator(".editor-scroll .prop-card").count(), 0);
    assert.equal(await editor.locator("footer.links").count(), 0);
    await cards.locator(".prop-card").getByText("Draft").waitFor();
    // One link away: the note, the note it links to and the note linking to it.
    const inView = cards.getByLabel("In view");
    await inView.waitFor();
    assert.deepEqual(await inView.locator(".stat").allTextContents(), ["Your notes3", "Links2"]);
    await cards.getByRole("radio", { name: "2 links away" }).click();
    await cards.getByText("2 links away", { exact: true }).waitFor();
    await screenshot(page, "note-cards");

    // An outline row puts the cursor on its heading; folding keeps only the head.
    await cards.getByRole("button", { name: "Details" }).click();
    await page.keyboard.type(" here");
    await waitDisk(page, "Guide.md", 't.includes("### Details here\\n")');
    await cards.getByRole("button", { name: "Fold Outline" }).click();
    assert.equal(await cards.locator(".outline-row").count(), 0);

    // The choice is kept: another note opens with its cards, and the command hides them.
    await page.getByRole("region", { name: "Explorer" }).getByRole("treeitem", { name: "Linker", exact: true }).click();
    const other = editorOf(page).getByRole("complementary", { name: "About this note" });
    await other.waitFor();
    assert.equal(await other.locator(".card-title", { hasText: "Outline" }).count(), 0);
    assert.equal(await other.locator(".card-title", { hasText: "Files" }).count(), 0);
    await page.keyboard.press("Control+p");
    await page.getByRole("dialog", { name: "Command palette" }).getByRole("combobox").fill("Toggle the note's cards");
    await page.keyboard.press("Enter");
    await other.waitFor({ state: "detached" });
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("quillvane.inspector"))).state.open, false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
