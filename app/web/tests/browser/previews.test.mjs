// Note previews in a real browser on the demo back end: holding Ctrl over a wiki link of the note
// editor, and over an answer's citations and sources, shows the note drawn by the reply renderer.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, screenshot } from "./support.mjs";

const openPage = pages();

const SAMPLE = [
  "---",
  "tags: [sample]",
  "---",
  "# Preview sample",
  "",
  "Intro text that the heading preview leaves out.",
  "",
  "## Plan ##",
  "",
  "- [ ] Draft the [[Atlas launch plan|launch]] with [[Project Atlas#Owners]]",
  "- [x] Pick a <b>name</b>",
  "",
  "![[Welcome]]",
  "",
  "> [!warning]",
  "> Check **twice**, see [site](https://example.org).",
  "",
  "### Steps",
  "",
  "| Step | Owner |",
  "|:-----|------:|",
  "| one | Sam |",
  "| two |",
  "",
  "```ts",
  "const x = 1;",
  "```",
  "",
  "## Later",
  "",
  "Not in the section.",
].join("\n");

// A line of prose first under the title, where the cursor starts; the links follow.
const LINKS = "---\nid: links\n---\n# Links\n\nTwo links:\n\nSee [[Preview sample#Plan]] and [[Nowhere]].\n\nAlso [[Preview sample]].\n";

async function demo() {
  const page = await openPage({ query: "?site", storage: named });
  await page.evaluate(([sample, links]) => {
    window.__quillvaneDemo.write("Preview sample.md", sample);
    window.__quillvaneDemo.write("Links.md", links);
  }, [SAMPLE, LINKS]);
  return page;
}

const preview = (page) => page.getByRole("dialog", { name: "Note preview" });

describe("note previews", () => {
  it("shows a linked note's section while Ctrl is held over a link, keeps it while the pointer is in it, and opens the note", async () => {
    const page = await demo();
    await page.getByRole("treeitem", { name: "Links", exact: true }).click();
    const link = editorOf(page).locator(".cm-wikilink", { hasText: "Preview sample › Plan" });
    await link.waitFor();

    // Resting on the link without the key shows nothing.
    await link.hover();
    await page.waitForTimeout(400);
    assert.equal(await preview(page).count(), 0);

    // Pressing the key while the pointer rests there shows it.
    await page.keyboard.down("Control");
    await preview(page).waitFor();
    await preview(page).locator(".reply").waitFor();
    const reply = preview(page).locator(".reply");
    assert.deepEqual(await reply.locator("h4, h5").allTextContents(), ["Plan", "Steps"]);
    assert.deepEqual(await reply.locator("li").allTextContents(), ["☐ Draft the launch with Project Atlas › Owners", "☑ Pick a <b>name</b>"]);
    assert.equal(await reply.locator("b").count(), 0);
    assert.equal(await reply.locator("blockquote strong").first().textContent(), "Warning");
    assert.equal(await reply.locator(".reply-link").getAttribute("data-tip"), "https://example.org");
    assert.equal(await reply.locator("a").count(), 0);
    assert.deepEqual(await reply.locator("td").allTextContents(), ["one", "Sam", "two", ""]);
    assert.deepEqual(await reply.locator("th").evaluateAll((th) => th.map((c) => c.className)), ["align-left", "align-right"]);
    assert.equal(await reply.locator(".reply-code-lang").textContent(), "ts");
    const text = await reply.textContent();
    for (const gone of ["Intro text", "Not in the section", "tags:", "Welcome", "[[", "[!warning]"]) assert.ok(!text.includes(gone), gone);

    // Below the link, its left edge at the link's.
    const [l, p] = [await link.boundingBox(), await preview(page).boundingBox()];
    assert.ok(Math.abs(p.y - (l.y + l.height + 6)) <= 1, `${p.y} vs ${l.y + l.height}`);
    assert.ok(Math.abs(p.x - l.x) <= 1);
    assert.ok(p.width <= 440 && p.height <= 360);
    await page.keyboard.up("Control");
    await screenshot(page, "preview-link", { keepPointer: true });

    // Into the preview: it stays; out of both: it goes.
    await page.mouse.move(p.x + 40, p.y + 40, { steps: 4 });
    await page.waitForTimeout(450);
    assert.equal(await preview(page).count(), 1);
    await page.mouse.move(p.x + p.width + 120, p.y + p.height + 60);
    await preview(page).waitFor({ state: "detached" });

    // A link to a note that does not exist has nothing to preview.
    await page.keyboard.down("Control");
    await editorOf(page).locator(".cm-wikilink", { hasText: "Nowhere" }).hover();
    await page.waitForTimeout(400);
    assert.equal(await preview(page).count(), 0);

    // Moving on a link with the key held shows it; Escape hides it at once.
    await editorOf(page).locator(".cm-wikilink", { hasText: /^Preview sample$/ }).hover();
    await preview(page).getByText("Intro text that the heading preview leaves out.").waitFor();
    await page.keyboard.press("Escape");
    await preview(page).waitFor({ state: "detached" });

    // So do the chips of the links under the note.
    await editorOf(page).locator(".link-row .chip", { hasText: "Preview sample" }).hover();
    await preview(page).getByText("Intro text that the heading preview leaves out.").waitFor();
    await page.keyboard.press("Escape");
    await preview(page).waitFor({ state: "detached" });

    // A click on the preview opens the note at the heading, in the same pane (not beside).
    await link.hover();
    await preview(page).waitFor();
    await page.keyboard.up("Control");
    await preview(page).click();
    const opened = page.getByRole("tablist").filter({ has: page.getByRole("tab", { name: /^Links/ }) }).getByRole("tab", { name: /Preview sample/ });
    await opened.waitFor();
    assert.equal(await opened.getAttribute("aria-selected"), "true");
    await editorOf(page).locator(".cm-activeLine", { hasText: "Plan" }).waitFor();
    assert.equal(await preview(page).count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("previews an answer's citations and sources, and opens above a source near the window's bottom", async () => {
    const page = await demo();
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const panel = page.getByRole("region", { name: "AI" });
    const box = panel.getByRole("textbox", { name: "Ask your memory" });
    await box.fill("Atlas launch plan");
    await box.press("Enter");
    await panel.locator(".turn-actions").waitFor();

    const cite = panel.locator(".reply .cite").first();
    const title = await cite.getAttribute("data-tip");
    await cite.hover();
    await page.keyboard.down("Control");
    await preview(page).locator("h3", { hasText: title }).waitFor();
    await page.keyboard.up("Control");
    await page.mouse.move(5, 400);
    await preview(page).waitFor({ state: "detached" });

    // Two more answers fill the log, so the last one's sources sit near the window's bottom.
    for (const q of ["Themes", "Search filters"]) {
      await box.fill(q);
      await box.press("Enter");
      await panel.locator(".turn").last().locator(".turn-actions").waitFor();
    }
    await page.setViewportSize({ width: 1280, height: 700 });
    const source = panel.locator(".turn").last().locator(".source").first();
    await source.hover();
    await page.keyboard.down("Control");
    await preview(page).waitFor();
    const [s, p] = [await source.boundingBox(), await preview(page).boundingBox()];
    assert.ok(s.y >= 366, `the source sits at ${s.y}`);
    assert.ok(Math.abs(p.y + p.height - (s.y - 6)) <= 1, `the preview ends at ${p.y + p.height}, the source starts at ${s.y}`);
    await page.keyboard.up("Control");
    await screenshot(page, "preview-source", { keepPointer: true });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
