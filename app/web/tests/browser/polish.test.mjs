// The editor's finishing touches in a real browser on the demo back end: the flash of the line a
// jump lands on, callouts drawn with their type's icon (and only on top-level quotes), diagrams in
// the theme's colours with their faulty line marked, and the properties panel's name input.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { named, pages, screenshot } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const explorer = (page) => page.getByRole("region", { name: "Explorer" });
const row = (page, name) => explorer(page).getByRole("treeitem", { name, exact: true });
const writeOutside = (page, path, text) => page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t, true), [path, text]);
const editorOf = (page) => page.locator(".tab-view:not([hidden]) .note-editor");
// The texts of the lines that carry `cm-flash` now, without the heading marks.
const flashed = async (page) => (await editorOf(page).locator(".cm-line.cm-flash").allTextContents()).map((t) => t.replace(/^#+\s*/, ""));
const flashing = (page, text) =>
  page.waitForFunction((t) => document.querySelector(".tab-view:not([hidden]) .note-editor .cm-flash")?.textContent.endsWith(t), text);

async function openNote(page, path, text, shown) {
  await writeOutside(page, path, text);
  await row(page, path.replace(/\.md$/, "")).click();
  await editorOf(page).locator(".cm-content").getByText(shown).first().waitFor();
}

describe("jumps", () => {
  it("flash the heading's line for a moment, a newer flash replacing the older", async () => {
    const page = await demo();
    const filler = "Filler line.\n\n".repeat(30);
    await openNote(page, "Jumps.md", `# Jumps\n\nFirst line.\n\nGo to [[#Far part]] or [[#Last part]].\n\n${filler}## Far part\n\nFar text.\n\n${filler}## Last part\n\nLast text.\n`, "First line.");
    assert.deepEqual(await flashed(page), []);
    const link = (text) => editorOf(page).locator(".cm-content .cm-lp-link", { hasText: text }).first();

    await link("Far part").click();
    await flashing(page, "Far part");
    assert.deepEqual(await flashed(page), ["Far part"]);
    const started = Date.now();
    await page.waitForFunction(() => !document.querySelector(".tab-view:not([hidden]) .note-editor .cm-flash"), null, { timeout: 5000 });
    // It lasted (about) its 1600 ms: a flash that ended at once would be gone long before.
    assert.ok(Date.now() - started > 900, `flash ended after ${Date.now() - started} ms`);

    // Back to the links, jump, and jump again at once: only the newer line flashes, for its own time.
    await page.keyboard.press("Control+Home");
    await link("Far part").click();
    await page.waitForFunction(() => !!document.querySelector(".tab-view:not([hidden]) .note-editor .cm-flash"));
    await page.keyboard.press("Control+Home");
    await link("Last part").click();
    await flashing(page, "Last part");
    assert.deepEqual(await flashed(page), ["Last part"]);
    await page.waitForTimeout(1000);
    assert.deepEqual(await flashed(page), ["Last part"], "the older flash's timer ended the newer one");
    await page.waitForFunction(() => !document.querySelector(".tab-view:not([hidden]) .note-editor .cm-flash"), null, { timeout: 5000 });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("callouts", () => {
  const CALLOUTS = [
    "# Callouts",
    "",
    "First line.",
    "",
    "> [!note]",
    "> A note's body.",
    "",
    "> [!tip] Try this",
    "> A tip's body.",
    "",
    "> [!faq] Asked often",
    "> A question's body.",
    "",
    "> [!warning]",
    "> A warning's body.",
    "",
    "> [!danger] Careful",
    "> A danger's body.",
    "",
    "> [!cite]",
    "> A quote's body.",
    "",
    "> A plain quote.",
    "",
    "- A list item",
    "  > [!note] Not a callout",
    "  > Inside the list.",
    "",
    "Last line.",
    "",
  ].join("\n");

  it("draw each type's icon, keep the text colour and are only top-level quotes", async () => {
    const page = await demo();
    await openNote(page, "Callouts.md", CALLOUTS, "Last line.");
    const editor = editorOf(page);
    const heads = editor.locator(".cm-callout-head");
    assert.deepEqual(await heads.evaluateAll((hs) => hs.map((h) => [h.querySelector("svg")?.dataset.icon, h.textContent])), [
      ["pencil", "Note"],
      ["bulb", ""],
      ["question", ""],
      ["alert", "Warning"],
      ["zap", ""],
      ["quote", "Cite"],
    ]);
    // Each icon is a drawing, not a character, in the callout's colour.
    const [iconColour, boxColour] = await heads.nth(3).evaluate((h) => {
      const probe = h.appendChild(document.createElement("i"));
      probe.style.color = "var(--callout)";
      const colours = [getComputedStyle(h.querySelector("svg")).color, getComputedStyle(probe).color];
      probe.remove();
      return colours;
    });
    assert.equal(iconColour, boxColour);
    assert.ok((await heads.nth(0).locator("svg path").count()) > 0);

    // A callout's body is not dimmed like a quote; a plain quote is.
    const colour = (text) => editor.locator(".cm-line", { hasText: text }).evaluate((l) => getComputedStyle(l.querySelector(".cm-md-quote") ?? l).color);
    const textColour = await editor.locator(".cm-line", { hasText: "Last line." }).evaluate((l) => getComputedStyle(l).color);
    assert.equal(await colour("A note's body."), textColour);
    assert.notEqual(await colour("A plain quote."), textColour);

    // The quote inside the list item stays a quote.
    assert.equal(await editor.locator(".cm-callout", { hasText: "Inside the list." }).count(), 0);
    assert.equal(await editor.locator(".cm-callout", { hasText: "Not a callout" }).count(), 0);
    assert.equal(await editor.locator(".cm-callout-first").count(), 6);
    await screenshot(page, "callout-icons");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
