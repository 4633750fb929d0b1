// The note's title field and its hidden start, the note's cards beside the text, and templates,
// in a real browser on the demo back end.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { named, pages, screenshot } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const row = (page, name) => page.getByRole("region", { name: "Explorer" }).getByRole("treeitem", { name, exact: true });
const editorOf = (page) => page.locator(".tab-view:not([hidden]) .note-editor");
const write = (page, path, text) => page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t, true), [path, text]);
const onDisk = (page, path) => page.evaluate((p) => window.__quillvaneDemo.read(p), path);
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
