// Daily notes and the explorer's search in a real browser on the demo back end: today's note by
// its command, the steps to the nearest earlier and later daily notes from the editor bar and the
// palette, folders folded while searching without touching the saved ones, the menu of a text hit,
// and the search command keeping the query it finds in the box.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, explorer, named, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
const search = (page) => page.getByRole("searchbox", { name: "Search notes" });
const openIn = (page) => page.waitForFunction(() => document.querySelector(".tab-view:not([hidden]) .note-editor")?.dataset.path);
const runFromPalette = async (page, title) => {
  await page.keyboard.press("Control+p");
  await page.keyboard.type(title);
  await page.getByRole("option", { name: new RegExp(title) }).first().click();
};

describe("daily notes", () => {
  it("opens today's note by its command and steps to the nearest daily notes either way", async () => {
    const page = await demo();
    await writeOutside(page, "Daily/2026-11-20.md", "# 2026-11-20\n\nEarlier.\n");
    await writeOutside(page, "Daily/2026-11-27.md", "# 2026-11-27\n\nNearest before.\n");
    await writeOutside(page, "Daily/2026-12-05.md", "# 2026-12-05\n\nLater.\n");

    // The clock stands at 2026-12-01, which has no note yet: the command makes it.
    await page.keyboard.press("Control+Shift+T");
    await page.waitForFunction(() => document.querySelector(".tab-view:not([hidden]) .note-editor")?.dataset.path === "Daily/2026-12-01.md");
    const editor = editorOf(page);
    const day = editor.locator(".daily-day");
    assert.equal(await day.textContent(), "Tue");
    assert.equal(await day.getAttribute("data-tip"), "Tuesday, December 1, 2026");
    await screenshot(page, "daily-steps");

    // "‹" goes to the nearest earlier note that exists, the palette's "Next daily note" back past today.
    await editor.getByRole("button", { name: "Previous daily note" }).click();
    await editor.locator(".cm-content").getByText("Nearest before.").waitFor();
    assert.equal(await editorOf(page).getAttribute("data-path"), "Daily/2026-11-27.md");
    await runFromPalette(page, "Next daily note");
    await page.waitForFunction(() => document.querySelector(".tab-view:not([hidden]) .note-editor")?.dataset.path === "Daily/2026-12-01.md");
    await editorOf(page).getByRole("button", { name: "Next daily note" }).click();
    await editorOf(page).locator(".cm-content").getByText("Later.").waitFor();
    // From the last one, "Next" does nothing.
    await editorOf(page).getByRole("button", { name: "Next daily note" }).click();
    await page.waitForTimeout(200);
    assert.equal(await editorOf(page).getAttribute("data-path"), "Daily/2026-12-05.md");

    // The steps show only on daily notes, and their commands only run there.
    await row(page, "Welcome").click();
    await editorOf(page).locator(".cm-content").getByText("What is a cortex").first().waitFor();
    assert.equal(await editorOf(page).locator(".daily-steps").count(), 0);
    await page.keyboard.press("Control+p");
    await page.keyboard.type("Previous daily note");
    assert.equal(await page.getByRole("option", { name: /Previous daily note/ }).count(), 0);
    await page.keyboard.press("Escape");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("explorer search", () => {
  it("folds folders while searching without changing the saved ones, and offers a text hit's menu", async () => {
    const page = await demo();
    await writeOutside(page, "Projects/Alpha/Zebra plan.md", "# Zebra plan\n\nThe zebra crossing.\n");
    await writeOutside(page, "Projects/Notes on zebras.md", "# Notes on zebras\n\nStripes.\n");
    assert.equal(await row(page, "Alpha").count(), 0);

    await search(page).fill("zebra");
    await row(page, "Alpha").waitFor();
    await row(page, "Alpha").click();
    await page.waitForFunction(() => !document.querySelector('[role=treeitem][aria-label="Zebra plan"]'));
    assert.equal(await row(page, "Projects").getAttribute("aria-expanded"), "true");

    // A text hit's right click opens its note's menu.
    const hit = explorer(page).getByLabel("In the text").locator(".text-hit", { hasText: "Zebra plan" }).first();
    await hit.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Bookmark", exact: true }).waitFor();
    await page.keyboard.press("Escape");

    // Leaving the search: the saved set is as it was (Projects closed).
    await search(page).fill("");
    await row(page, "Projects").waitFor();
    assert.equal(await row(page, "Projects").getAttribute("aria-expanded"), "false");

    // The search command focuses the box and keeps the query in it.
    await search(page).fill("stripes");
    const hits = explorer(page).getByLabel("In the text").locator(".text-hit");
    await hits.first().waitFor();
    // A space more is the same search: its results stay instead of searching again.
    await search(page).press("End");
    await search(page).press("Space");
    assert.ok((await hits.count()) > 0);
    assert.equal(await explorer(page).getByText("Searching…").count(), 0);
    await hits.first().click();
    await editorOf(page).locator(".cm-content").getByText("Stripes.").click();
    await page.keyboard.press("Control+Shift+F");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Search notes");
    assert.equal(await search(page).inputValue(), "stripes ");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
