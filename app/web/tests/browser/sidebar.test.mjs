// The sidebar and the small tabs around it in a real browser: the search filters popover, the
// bookmarks, the supersede lines, folders dragged in the explorer, the calendar's week mode, the
// recheck list, the file view and folding callouts.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { baseReplies, fakeApp, settingsView } from "./fakeApp.mjs";
import { explorer, named, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const demo = (options = {}) => openPage({ query: "?site", storage: named, ...options });
const tree = (page) => explorer(page).getByRole("tree", { name: "Notes" });
const at = (page, path) => explorer(page).locator(`[data-path="${path}"]`);
const search = (page) => page.getByRole("searchbox", { name: "Search notes" });
const paths = (page) => page.evaluate(() => window.__quillvaneDemo.paths());

// Presses on one element and releases over another in small steps, as a hand would.
async function drag(page, from, to, { release = true, dy = 0 } = {}) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + 20, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 20, a.y + a.height / 2 + 8, { steps: 2 });
  await page.mouse.move(b.x + 20, b.y + b.height / 2 + dy, { steps: 6 });
  if (release) await page.mouse.up();
}

describe("sidebar search", () => {
  it("edits the query from the filters popover, and reads its state back from the query", async () => {
    const page = await demo();
    await search(page).fill("type:memory idea");
    const button = explorer(page).getByRole("button", { name: "Filter by type and tag" });
    assert.match(await button.getAttribute("class"), /\bon\b/);
    await button.click();
    const pop = page.getByRole("dialog", { name: "Search filters" });
    await pop.waitFor();
    assert.equal(await pop.getByRole("checkbox", { name: "Memories" }).isChecked(), true);
    assert.equal(await pop.locator(".filters-type", { hasText: "Facts" }).locator(".count").textContent(), "2");
    await pop.getByRole("checkbox", { name: "Facts" }).click();
    assert.equal(await search(page).inputValue(), "idea type:memory,fact");
    await pop.getByRole("button", { name: "Clear" }).click();
    assert.equal(await search(page).inputValue(), "idea");
    assert.equal(await pop.getByRole("button", { name: "Clear" }).count(), 0);

    // A tag cycles through with, without and not filtered; its tooltip says what the next click does.
    const tag = pop.getByRole("button", { name: /#concepts/ });
    assert.equal(await tag.getAttribute("data-tip"), "Only notes with it");
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await tag.click();
      seen.push(await search(page).inputValue());
    }
    assert.deepEqual(seen, ["idea #concepts", "idea -#concepts", "idea"]);
    await pop.getByRole("searchbox", { name: "Filter tags" }).fill("#pro");
    assert.equal(await pop.locator(".filters-label", { hasText: "Tags" }).locator(".count").textContent(), "1 of 14");

    await search(page).fill("");
    await pop.getByRole("searchbox", { name: "Filter tags" }).fill("");
    await pop.getByRole("button", { name: /#concepts/ }).click();
    assert.equal(await search(page).inputValue(), "#concepts");
    await row(page, "What is a cortex").waitFor();
    assert.deepEqual((await tree(page).locator(".explorer-row.file .row-label").allTextContents()).sort(), ["Decisions", "Facts", "Memories", "Plain Markdown", "What is a cortex"]);
    await page.waitForTimeout(250);
    await screenshot(page, "sidebar-filters");
    await page.keyboard.press("Escape");
    await pop.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("keeps searches and notes as bookmarks, reordered by dragging and opened from the list", async () => {
    const page = await demo();
    await search(page).fill("atlas");
    const mark = explorer(page).getByRole("button", { name: "Bookmark this search" });
    await mark.click();
    const unmark = explorer(page).getByRole("button", { name: "Remove this search from the bookmarks" });
    assert.equal(await unmark.getAttribute("aria-pressed"), "true");
    // Bookmarking the same search again removes it.
    await unmark.click();
    await mark.click();
    await search(page).press("Escape");

    for (const name of ["Welcome", "Themes"]) {
      await row(page, name).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Bookmark", exact: true }).click();
    }
    const list = explorer(page).getByRole("list");
    const labels = () => list.locator(".row-label").allTextContents();
    assert.deepEqual(await labels(), ["atlas", "Welcome", "Themes"]);
    assert.equal(await list.getByRole("listitem").first().getAttribute("data-tip"), "Search “atlas”");

    // The first, dragged below the last, becomes the last; the drag opens nothing.
    const items = list.getByRole("listitem");
    await drag(page, items.nth(0), items.nth(2), { release: false, dy: 12 });
    assert.match(await items.nth(0).getAttribute("class"), /lifted/);
    assert.match(await items.nth(2).getAttribute("class"), /bar-below/);
    await page.mouse.up();
    assert.deepEqual(await labels(), ["Welcome", "Themes", "atlas"]);
    assert.equal(await search(page).inputValue(), "");
    await screenshot(page, "sidebar-bookmarks");

    // A search bookmark fills the box; a note bookmark opens the note.
    await items.nth(2).click();
    await page.waitForFunction(() => document.querySelector("input[aria-label='Search notes']").value === "atlas");
    await search(page).press("Escape");
    await items.nth(1).click();
    await page.getByRole("tab", { name: /Themes/ }).waitFor();
    await items.nth(0).hover();
    await list.getByRole("button", { name: "Remove the bookmark Welcome" }).click();
    assert.deepEqual(await labels(), ["Themes", "atlas"]);
    // Holding Ctrl over a note's bookmark previews the note.
    await items.nth(0).hover();
    await page.keyboard.down("Control");
    await page.getByRole("dialog", { name: "Note preview" }).getByText("Six themes come built in").waitFor();
    await page.keyboard.up("Control");
    await page.keyboard.press("Escape");
    // The command toggles the current note's bookmark.
    await page.keyboard.press("Control+p");
    await page.keyboard.type("Bookmark this note");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("[data-bookmark]").length === 1);
    assert.deepEqual(await labels(), ["atlas"]);
    // The heading at the editor's cursor, added once however often it is asked for.
    await page.locator(".tab-view:not([hidden]) .note-editor .cm-content").click();
    await page.keyboard.press("Control+End");
    for (let i = 0; i < 2; i++) {
      await page.keyboard.press("Control+p");
      await page.keyboard.type("bookmark cursor");
      await page.keyboard.press("Enter");
    }
    await page.waitForFunction(() => document.querySelectorAll("[data-bookmark]").length === 2);
    assert.deepEqual(await labels(), ["atlas", "Themes › Themes"]);
    // Folding the section is remembered.
    await explorer(page).getByRole("button", { name: "Bookmarks" }).click();
    assert.equal(await list.count(), 0);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("quillvane.bookmarks.open")).state.open), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("the sidebar's edge", () => {
  it("resizes the sidebar from every point of its handle, and a double click resets it", async () => {
    const page = await demo();
    const edge = page.getByRole("separator", { name: "Resize the sidebar" });
    const sidebar = page.locator(".sidebar");
    await edge.waitFor();
    const box = await edge.boundingBox();
    const y = box.y + box.height / 2;
    // Every point of the handle is the handle's, none clipped by the sidebar around it.
    for (const x of [box.x + 0.5, box.x + box.width / 2, box.x + box.width - 0.5]) {
      const hit = await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.getAttribute("aria-label"), [x, y]);
      assert.equal(hit, "Resize the sidebar", `at x = ${x - box.x} of ${box.width}`);
    }
    const before = (await sidebar.boundingBox()).width;
    await page.mouse.move(box.x + box.width - 0.5, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 0.5 + 60, y, { steps: 6 });
    await page.mouse.up();
    assert.equal(Math.round((await sidebar.boundingBox()).width - before), 60);
    await edge.dblclick();
    await page.waitForFunction((w) => Math.round(document.querySelector(".sidebar").getBoundingClientRect().width) === w, Math.round(before));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("supersede lines", () => {
  it("joins each superseded decision to its successor and lights the chain under the pointer", async () => {
    const page = await demo();
    await at(page, "decisions").click();
    const lines = tree(page).locator("svg.supersede-lines");
    await lines.locator("g.bundle").nth(1).waitFor();
    assert.deepEqual(await lines.locator("g.bundle").evaluateAll((gs) => gs.map((g) => g.dataset.bundle).sort()), [
      "decisions/0002-one-host-per-machine.md>decisions/0003-share-one-host-between-sessions.md",
      "decisions/0004-search-by-keyword-only.md>decisions/0005-add-search-by-meaning.md",
    ]);
    const old = at(page, "decisions/0002-one-host-per-machine.md");
    assert.equal(await old.getAttribute("data-tip"), "Superseded · replaced by 0003-share-one-host-between-sessions");
    await old.hover();
    await lines.locator("g.bundle.lit").waitFor();
    assert.match(await lines.locator("g.bundle.lit").getAttribute("data-bundle"), /^decisions\/0002/);
    await screenshot(page, "sidebar-supersede-lines");
    // Collapsed, the folder draws no lines.
    await at(page, "decisions").click();
    await lines.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("explorer folders", () => {
  it("moves a folder by dragging it, and refuses its own subfolder and the agents' folders", async () => {
    const page = await demo();
    for (const name of ["Archive", "Projects"]) {
      await explorer(page).getByRole("button", { name: "New folder" }).click();
      await page.getByRole("textbox", { name: "Folder name" }).fill(name);
      await page.keyboard.press("Enter");
      await row(page, name).waitFor();
    }
    await row(page, "Projects").hover();
    await page.getByRole("button", { name: "New note in Projects" }).click();
    await at(page, "Projects/Untitled.md").waitFor();

    // Over the agents' memory folder the drop is refused and nothing moves.
    await drag(page, at(page, "Projects"), at(page, "memory"), { release: false });
    await page.waitForFunction(() => document.querySelector('[data-drop="memory"]').classList.contains("drop-refused"));
    assert.equal(await page.evaluate(() => document.body.classList.contains("drop-refused")), true);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.body.classList.contains("drop-refused")), false);

    await drag(page, at(page, "Projects"), at(page, "Archive"), { release: false });
    await page.waitForFunction(() => document.querySelector('[data-drop="Archive"]').classList.contains("drop-allowed"));
    await page.mouse.up();
    await page.locator(".notice", { hasText: "Moved Projects to Archive." }).waitFor();
    await at(page, "Archive/Projects").waitFor();
    assert.ok((await paths(page)).includes("Archive/Projects/Untitled.md"));

    // A folder dropped on its own subfolder marks nothing and stays.
    await at(page, "Archive/Projects").waitFor();
    await drag(page, at(page, "Archive"), at(page, "Archive/Projects"), { release: false });
    assert.equal(await page.locator(".drop-allowed, .drop-refused").count(), 0);
    await page.mouse.up();
    await page.waitForTimeout(200);
    assert.ok((await paths(page)).includes("Archive/Projects/Untitled.md"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("long folders", () => {
  it("draws only the rows in view of a folder of hundreds of notes, and still reaches every one", async () => {
    const page = await openPage({ query: "?site&notes=2000&per=2000", storage: named });
    for (const name of ["Notes", "atlas", "0"]) await row(page, name).click();
    const folder = "Notes/atlas/0/";
    const files = (await paths(page)).filter((p) => p.startsWith(folder)).sort();
    assert.equal(files.length, 400);
    await at(page, files[0]).waitFor();
    const drawn = () => page.locator(`.explorer-row.file[data-path^="${folder}"]`).count();
    assert.ok((await drawn()) < 80, `${await drawn()} rows drawn`);

    // The rows stand where the whole list would put them: the tree scrolls as far, and a row in
    // the middle scrolled to is drawn in its place.
    const first = await at(page, files[0]).boundingBox();
    const box = tree(page);
    await box.evaluate((t, by) => (t.scrollTop += by), 200 * first.height);
    const middle = at(page, files[205]);
    await middle.waitFor();
    const moved = await at(page, files[0]).boundingBox();
    assert.equal(Math.round((await middle.boundingBox()).y - moved.y), Math.round(205 * first.height));
    assert.ok((await drawn()) < 80);

    // Keys walk the whole folder: Down past the rows drawn, and up from the tree's end (End) into
    // the folder's last note.
    const focused = () => page.evaluate(() => document.activeElement?.dataset.path);
    await middle.focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), files[245]);
    await page.keyboard.press("End");
    for (let i = 0; i < 30 && !(await focused())?.startsWith(folder); i++) await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), files[399]);
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), files[398]);
    await page.keyboard.press("Home");
    await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "treeitem" && document.querySelector(".explorer-tree").scrollTop === 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws only the switcher's rows in view and keeps the chosen one drawn", async () => {
    const page = await openPage({ query: "?site&notes=2000&per=2000", storage: named });
    await page.keyboard.press("Control+o");
    const switcher = page.getByRole("dialog", { name: "Quick switcher" });
    await switcher.getByRole("combobox").fill("atlas note");
    await switcher.getByRole("option").first().filter({ hasText: "Atlas note" }).waitFor();
    const options = switcher.getByRole("option");
    assert.ok((await options.count()) < 40, `${await options.count()} options drawn`);
    // Up from the first chooses the last entry, after the hundred notes, drawn and scrolled to.
    await page.keyboard.press("ArrowUp");
    const chosen = switcher.locator('[role="option"][aria-selected="true"]');
    assert.equal(await chosen.getAttribute("data-index"), "100");
    assert.equal(await chosen.textContent(), "Create “atlas note”");
    assert.ok(await chosen.isVisible());
    assert.ok((await options.count()) < 40);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("calendar week mode", () => {
  it("lists the week's days with their notes, steps by week and keeps the mode", async () => {
    const page = await demo();
    await page.getByRole("navigation", { name: "Activity bar" }).getByRole("button", { name: "Calendar" }).click();
    const cal = page.getByRole("region", { name: "Calendar" });
    await cal.getByRole("radio", { name: "Week" }).click();
    await cal.getByRole("heading", { name: "Nov 30 – Dec 6W49" }).waitFor();
    const days = cal.getByRole("list", { name: "Notes created by day" }).locator(".calendar-week-day");
    assert.equal(await days.count(), 7);
    const today = days.nth(1);
    assert.equal(await today.locator(".calendar-today-mark").textContent(), "Today");
    assert.equal(await today.locator(".count").textContent(), "4 notes");
    assert.equal(await today.locator(".calendar-entry:not(.calendar-week-head)").count(), 4);
    const types = cal.getByRole("group", { name: "Notes created on Tuesday, December 1, by type" });
    assert.equal(await types.locator("p").textContent(), "Tuesday, December 1 · 4 notes");
    assert.equal(await types.getByRole("img").getAttribute("aria-label"), "0 notes, 4 memories, 0 decisions, 0 facts");
    await screenshot(page, "sidebar-calendar-week");

    // Keys: ArrowDown a day, PageDown a week; the period follows the selection.
    await today.locator(".calendar-week-head").focus();
    const focused = (day) => page.waitForFunction((d) => document.activeElement?.dataset.day === d, day);
    await page.keyboard.press("ArrowDown");
    await focused("2026-12-02");
    await page.keyboard.press("PageDown");
    await cal.getByRole("heading", { name: "Dec 7 – Dec 13W50" }).waitFor();
    await focused("2026-12-09");
    await cal.getByRole("button", { name: "Previous week" }).click();
    await cal.getByRole("button", { name: "Previous week" }).click();
    await cal.getByRole("heading", { name: "Nov 23 – Nov 29W48" }).waitFor();
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("quillvane.calendar")).state.mode), "week");

    // Month mode shows the selected day's month; PageDown keeps the day of the month.
    await cal.getByRole("radio", { name: "Month" }).click();
    await cal.getByRole("heading", { name: "December 2026" }).waitFor();
    await cal.getByRole("gridcell", { selected: true }).focus();
    await page.keyboard.press("PageDown");
    await cal.getByRole("heading", { name: "January 2027" }).waitFor();
    assert.equal(await cal.getByRole("gridcell", { selected: true }).getAttribute("data-day"), "2027-01-09");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("recheck and file views", () => {
  const due = (id, title, review_due) => ({ id, path: `facts/${id}.md`, title, folder: "facts", kind: null, status: "active", source: null, created: null, updated: null, review_due });
  const file = (path, folder = "user") => ({ path, name: path.slice(path.lastIndexOf("/") + 1), is_dir: false, folder, children: [] });
  const replies = {
    ...baseReplies,
    settings: settingsView("Ann"),
    tree: [
      { path: "facts", name: "facts", is_dir: true, folder: "facts", children: [file("facts/port.md", "facts"), file("facts/format.md", "facts")] },
      { path: "assets", name: "assets", is_dir: true, folder: "assets", children: [file("assets/diagram.svg", "assets"), file("assets/report.pdf", "assets")] },
    ],
    facts_due: [due("port", "The host listens on loopback only", "2026-08-29"), due("format", "Notes have YAML front matter", null)],
    read_asset: '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80"><rect width="120" height="80" fill="#3a6"/></svg>',
    open_asset: null,
  };

  it("lists the facts due and shows a file of the assets folder", async () => {
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await explorer(page).getByRole("button", { name: "2 facts due for a recheck" }).click();
    const view = page.locator(".tab-view:not([hidden]) .due-view");
    await view.getByRole("heading", { name: "Due for a recheck" }).waitFor();
    assert.deepEqual(await view.locator(".due-fact small").allTextContents(), ["facts/port.md · due since 2026-08-29", "facts/format.md"]);
    await screenshot(page, "sidebar-due");

    await at(page, "assets").click();
    await row(page, "report.pdf").click();
    const fileView = page.locator(".tab-view:not([hidden]) .file-view");
    assert.equal(await fileView.locator(".file-ext").textContent(), "PDF");
    await fileView.getByRole("button", { name: "Open in default app" }).click();
    assert.deepEqual(await page.evaluate(() => window.__calls.filter(([c]) => c === "open_asset")), [["open_asset", { path: "assets/report.pdf" }]]);
    await row(page, "diagram.svg").click();
    await fileView.getByRole("img", { name: "diagram.svg" }).waitFor();
    await screenshot(page, "sidebar-file-view");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("says when nothing is due and when a file cannot be read", async () => {
    const page = await openPage({ init: fakeApp({ ...replies, facts_due: [], read_asset: { reject: "assets/diagram.svg not found" } }), storage: named });
    await page.keyboard.press("Control+p");
    await page.keyboard.type("facts due for a recheck");
    await page.keyboard.press("Enter");
    await page.locator(".tab-view:not([hidden]) .due-empty", { hasText: "Nothing is due. Every fact was checked recently." }).waitFor();
    await at(page, "assets").click();
    await row(page, "diagram.svg").click();
    await page.locator(".tab-view:not([hidden]) .file-error", { hasText: "Couldn't open diagram.svg: assets/diagram.svg not found" }).waitFor();
    await page.context().close();
  });
});

describe("callout folding", () => {
  it("starts a - callout folded, and folds and unfolds from the chevron", async () => {
    const page = await demo();
    // A line of prose first under the title, where the cursor starts.
    await writeOutside(page, "Folding.md", "# Folding\n\nTwo callouts.\n\n> [!tip]- Folded tip\n> The hidden body.\n> Its second line.\n\n> [!note]+ Open note\n> The visible body.\n\nAfter the callouts.\n");
    await row(page, "Folding").click();
    const editor = page.locator(".tab-view:not([hidden]) .note-editor");
    await editor.locator(".cm-content").getByText("After the callouts.").waitFor();
    const folds = editor.locator(".cm-callout-fold");
    assert.deepEqual(await folds.evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label"))), ["Unfold", "Fold"]);
    assert.equal(await editor.getByText("The hidden body.").count(), 0);
    await editor.getByText("The visible body.").waitFor();
    await screenshot(page, "sidebar-callout-folding");

    await folds.nth(0).click();
    await editor.getByText("The hidden body.").waitFor();
    await folds.nth(1).click();
    assert.equal(await editor.getByText("The visible body.").count(), 0);
    assert.deepEqual(await folds.evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label"))), ["Fold", "Unfold"]);
    // Folding changes nothing in the note's text.
    assert.match(await page.evaluate(() => window.__quillvaneDemo.read("Folding.md")), /> \[!tip\]- Folded tip\n> The hidden body\./);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
