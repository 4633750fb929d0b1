// Files, embeds and tables in the note editor, in a real browser on the demo back end: a pasted
// picture is stored and shown, dropped files are linked where they land, another note shows in
// an embed box, and a table renders, edits as source and is tidied when the cursor leaves it.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, onDisk, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const waitOnDisk = (page, path, test) =>
  page.waitForFunction(([p, src]) => new Function("t", `return (${src})(t)`)(window.__quillvaneDemo.read(p) ?? ""), [path, test.toString()], { timeout: 4000 }).catch(async (e) => {
    console.log(JSON.stringify(await onDisk(page, path)));
    throw e;
  });

// Sends files to the editor as a paste, or as a drop at the start of `word` in the text. Each file
// is [name, type, kind]: kind "picture" makes a small PNG, anything else a few bytes of text.
async function sendFiles(page, how, files, word) {
  await page.evaluate(
    async ([how, files, word]) => {
      const dt = new DataTransfer();
      for (const [name, type, kind] of files) {
        let blob;
        if (kind === "picture") {
          const c = new OffscreenCanvas(160, 90);
          const g = c.getContext("2d");
          g.fillStyle = "#c2410c";
          g.fillRect(0, 0, 160, 90);
          g.fillStyle = "#fde68a";
          g.fillRect(20, 20, 60, 50);
          blob = await c.convertToBlob({ type: "image/png" });
        } else blob = new Blob(["%PDF-1.4 test"]);
        dt.items.add(new File([blob], name, { type }));
      }
      const content = document.querySelector(".tab-view:not([hidden]) .note-editor .cm-content");
      if (how === "paste") {
        content.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
        return;
      }
      const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.textContent.includes(word));
      const range = document.createRange();
      const at = node.textContent.indexOf(word);
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      const init = { dataTransfer: dt, bubbles: true, cancelable: true, clientX: box.left + 1, clientY: box.top + box.height / 2 };
      content.dispatchEvent(new DragEvent("dragover", init));
      content.dispatchEvent(new DragEvent("drop", init));
    },
    [how, files, word],
  );
}

describe("files in notes", () => {
  it("stores a pasted picture under a dated name, links it and shows it under its line", async () => {
    const page = await demo();
    await writeOutside(page, "Trip.md", "# Trip\n\nThe view from the hill:\n");
    await row(page, "Trip").click();
    const editor = editorOf(page);
    await editor.locator(".cm-content").getByText("The view from the hill:").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await sendFiles(page, "paste", [["image.png", "image/png", "picture"]]);
    // The clock is fixed at 2026-12-01 10:00:00 UTC.
    await waitOnDisk(page, "Trip.md", (t) => t === "# Trip\n\nThe view from the hill:\n![pasted-20261201-100000](assets/pasted-20261201-100000.png)\n");
    const img = editor.locator(".cm-image img");
    await page.waitForFunction(() => document.querySelector(".tab-view:not([hidden]) .cm-image img")?.naturalWidth === 160);
    assert.equal(await img.getAttribute("alt"), "pasted-20261201-100000.png");
    const strip = editor.getByRole("group", { name: "Files in this note" });
    assert.equal(await strip.locator(".attached-chip").getAttribute("data-tip"), "assets/pasted-20261201-100000.png");

    // Away from the editor the link's line folds away and the picture stands in its place.
    await page.getByRole("searchbox", { name: "Search notes" }).click();
    await editor.locator(".cm-lp-image-line").waitFor({ state: "attached" });
    await screenshot(page, "editor-pasted-image");

    // "Attach a file…" in the note's menu adds the chosen files at the cursor.
    await editor.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    const chooser = page.waitForEvent("filechooser");
    await editor.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Attach a file…" }).click();
    await (await chooser).setFiles([{ name: "route.gpx", mimeType: "application/gpx+xml", buffer: Buffer.from("<gpx/>") }]);
    await waitOnDisk(page, "Trip.md", (t) => t.endsWith(".png)\n[route.gpx](assets/route.gpx)"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("links dropped files at the drop point relative to a nested note, and reports a refused name", async () => {
    const page = await demo();
    await writeOutside(page, "Projects/Alpha/Plan.md", "# Plan\n\nbefore after\n\n![gone](../../assets/none.png)\n");
    await row(page, "Projects").click();
    await row(page, "Alpha").click();
    await row(page, "Plan").click();
    const editor = editorOf(page);
    await editor.getByText("Missing image: assets/none.png").waitFor();

    await sendFiles(page, "drop", [["Q3 report.pdf", "application/pdf", "text"], ["chart.png", "image/png", "picture"]], "after");
    await waitOnDisk(page, "Projects/Alpha/Plan.md", (t) =>
      t === "# Plan\n\nbefore [q3-report.pdf](../../assets/q3-report.pdf)\n![chart](../../assets/chart.png)after\n\n![gone](../../assets/none.png)\n");
    const chips = editor.getByRole("group", { name: "Files in this note" }).locator(".attached-chip");
    await page.waitForFunction(() => document.querySelectorAll(".tab-view:not([hidden]) .attached-chip").length === 3);
    assert.deepEqual(await chips.locator(".attached-name").allTextContents(), ["q3-report.pdf", "chart.png", "none.png"]);
    assert.equal(await chips.nth(0).locator(".attached-ext").textContent(), "PDF");
    await page.waitForFunction(() => document.querySelector(".tab-view:not([hidden]) .attached-chip:nth-child(3)")?.classList.contains("missing"));
    assert.equal(await chips.nth(2).getAttribute("data-tip"), "assets/none.png (not found)");

    // A name the application refuses: nothing is inserted.
    const before = await onDisk(page, "Projects/Alpha/Plan.md");
    await sendFiles(page, "paste", [["notes.md", "text/markdown", "text"]]);
    await editor.getByRole("alert").getByText("Couldn't add the file: notes.md needs a file extension other than .md").waitFor();
    assert.equal(await onDisk(page, "Projects/Alpha/Plan.md"), before);
    await screenshot(page, "editor-dropped-files");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("embeds", () => {
  it("shows another note's section in a box, says when a note is missing and follows changes", async () => {
    const page = await demo();
    await writeOutside(page, "Roadmap.md", "---\ntags: [plan]\n---\n# Roadmap\n\nIntro.\n\n## Goals\n\n- [x] Ship the editor\n- [ ] Write the guide\n\n## Later\n\nNot now.\n");
    await writeOutside(page, "Review.md", "# Review\n\nWhat we aim for:\n\n![[Roadmap#Goals]]\n\n![[Nobody]]\n\nEnd.\n");
    await row(page, "Review").click();
    const editor = editorOf(page);
    const box = editor.locator(".cm-embed.ready");
    await box.getByText("Ship the editor").waitFor();
    assert.equal(await box.locator(".cm-embed-open").textContent(), "Roadmap › Goals");
    assert.equal(await box.locator(".cm-embed-open").getAttribute("data-tip"), "Open the note");
    assert.equal(await box.getByText("Not now.").count(), 0);
    assert.equal(await box.getByText("Intro.").count(), 0);
    assert.match(await box.locator(".cm-embed-content").textContent(), /☑ Ship the editor.*☐ Write the guide/s);
    await editor.locator(".cm-embed.missing").getByText("No note called “Nobody” yet.").waitFor();
    // The embed text itself is hidden while the editor is elsewhere.
    await page.getByRole("searchbox", { name: "Search notes" }).click();
    assert.equal(await editor.locator(".cm-content").getByText("![[Roadmap#Goals]]").count(), 0);
    await screenshot(page, "editor-embed");

    // An agent's change to the embedded note shows in the box.
    await writeOutside(page, "Roadmap.md", "# Roadmap\n\n## Goals\n\n- [ ] Ship the embeds\n");
    await box.getByText("Ship the embeds").waitFor();

    // "Edit" selects the embed's text in the editor, which shows its source.
    await box.getByRole("button", { name: "Edit the embed" }).click();
    await page.waitForFunction(() => getSelection().toString() === "Roadmap#Goals");
    await editor.locator(".cm-content").getByText("![[Roadmap#Goals]]").waitFor();

    // Opening the note from the head.
    await box.getByRole("button", { name: "Roadmap › Goals" }).click();
    await page.getByRole("tab", { name: /Roadmap/ }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("nests a note that embeds itself twice and clips a long embed", async () => {
    const page = await demo();
    const long = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a long note.\n`).join("\n");
    await writeOutside(page, "Long.md", `# Long\n\n${long}`);
    await writeOutside(page, "Loop.md", "# Loop\n\nAround again.\n\n![[Loop]]\n\n![[Long]]\n");
    await row(page, "Loop").click();
    const editor = editorOf(page);
    const loop = editor.locator(".cm-embed.ready").first();
    // The innermost copy shows the embed as a plain link, drawn as its text.
    await loop.locator("blockquote blockquote").getByText("Around again.").waitFor();
    assert.equal(await loop.locator("blockquote blockquote blockquote").count(), 0);
    const longBox = editor.locator(".cm-embed.ready").nth(1);
    await longBox.getByRole("button", { name: "Show all" }).waitFor();
    assert.equal(Math.round((await longBox.locator(".cm-embed-content").boundingBox()).height), 480);
    await longBox.getByRole("button", { name: "Show all" }).click();
    assert.ok((await longBox.locator(".cm-embed-content").boundingBox()).height > 600);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("tables", () => {
  it("renders a table, edits it as source, tidies it when the cursor leaves and adds a row with Tab", async () => {
    const page = await demo();
    // A line of prose first under the title, where the cursor starts.
    await writeOutside(page, "Fruit.md", "# Fruit\n\nWhat we have.\n\n|Name|Qty|Note|\n|:-|-:|-|\n|apple|12|**ripe**|\n|fig|3|see [[Welcome]]|\n\nAfter the table.\n\n> |in|a quote|\n> |-|-|\n");
    await row(page, "Fruit").click();
    const editor = editorOf(page);
    const table = editor.locator(".cm-table");
    await table.waitFor();
    // A table inside a quote stays as typed: rewriting it would lose its quote marks.
    assert.equal(await editor.locator(".cm-table").count(), 1);
    assert.deepEqual(await table.locator("th").allTextContents(), ["Name", "Qty", "Note"]);
    assert.deepEqual(await table.locator("tbody tr").first().locator("td").allTextContents(), ["apple", "12", "ripe"]);
    assert.equal(await table.locator("td strong").textContent(), "ripe");
    assert.equal(await table.locator("td .cm-wikilink").getAttribute("data-wiki"), "Welcome");
    assert.equal(await table.locator("td").nth(1).evaluate((e) => getComputedStyle(e).textAlign), "right");
    await page.getByRole("searchbox", { name: "Search notes" }).click();
    await screenshot(page, "editor-table");

    // A click into a cell puts the cursor there and shows the source.
    await table.locator("td", { hasText: "fig" }).click();
    await editor.locator(".cm-table-source").first().waitFor();
    assert.equal(await editor.locator(".cm-table").count(), 0);
    await page.keyboard.type("green ");
    // Typing ending with a space keeps the table as typed for now.
    await page.waitForTimeout(800);
    assert.match(await onDisk(page, "Fruit.md"), /\n\|green fig\|3\|see \[\[Welcome\]\]\|\n/);
    await screenshot(page, "editor-table-source");

    // Moving on tidies it: equal widths, alignment kept.
    await page.keyboard.press("ArrowLeft");
    await waitOnDisk(page, "Fruit.md", (t) =>
      t.includes("| Name      | Qty | Note            |\n| :-------- | --: | --------------- |\n| apple     |  12 | **ripe**        |\n| green fig |   3 | see [[Welcome]] |\n"));

    // Tab walks the cells; in the last one it adds a row and puts the cursor in its first cell.
    await page.keyboard.press("Tab");
    await page.waitForFunction(() => getSelection().toString() === "3");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.type("kiwi");
    await editor.locator(".cm-content").getByText("After the table.").click();
    await waitOnDisk(page, "Fruit.md", (t) => t.includes("| see [[Welcome]] |\n| kiwi      |     |                 |\n\nAfter the table.\n\n> |in|a quote|\n> |-|-|\n"));
    await table.locator("td", { hasText: "kiwi" }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("starts a line after a table that ends the note with a click below it or Ctrl+Enter", async () => {
    const page = await demo();
    // A line of prose first under the title, where the cursor starts.
    await writeOutside(page, "Sizes.md", "# Sizes\n\nIntro.\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |");
    await row(page, "Sizes").click();
    const editor = editorOf(page);
    const table = editor.locator(".cm-table");
    await table.waitFor();
    const box = await table.boundingBox();
    await page.mouse.click(box.x + 40, box.y + box.height + 40);
    await page.keyboard.type("Below.");
    await waitOnDisk(page, "Sizes.md", (t) => t === "# Sizes\n\nIntro.\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\nBelow.");
    // Ctrl+Enter inside a table starts a paragraph of its own after it.
    await writeOutside(page, "Sizes.md", "# Sizes\n\nIntro.\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\nEnd.");
    await table.locator("td", { hasText: "1" }).click();
    await page.keyboard.press("Control+Enter");
    await page.keyboard.type("Between.");
    await waitOnDisk(page, "Sizes.md", (t) => t === "# Sizes\n\nIntro.\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\nBetween.\n\nEnd.");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
