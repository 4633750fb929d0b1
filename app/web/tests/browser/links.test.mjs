// Links in the note editor, in a real browser on the demo back end: Markdown links, autolinks,
// wiki links and links in table cells open what they lead to (a note at its heading, a file's
// view, the browser for web addresses), links to ended notes are struck through, and the
// breadcrumbs name the note only once its title field has scrolled away.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });

const LINKS = `# Links

First line.

See [the plan's risks](Alpha/Plan.md#Open%20risks) and [the chart](../assets/chart.png).
Old: [[One host per machine]] and [the old decision](../decisions/0002-one-host-per-machine.md).
Web: [site](https://example.com/a) and <https://example.com/b>.

| What | Where |
| --- | --- |
| plan | [plan](Alpha/Plan.md) |
| file | [[report.pdf]] |
`;

const PLAN = `# Plan

Intro.

${"Filler line.\n\n".repeat(40)}## Open risks

The risk text.
`;

// Clicks the drawn link with this text in the open editor, away from the line the cursor is on.
const clickLink = (page, text) => editorOf(page).locator(".cm-content .cm-lp-link", { hasText: text }).first().click();

describe("links in the note editor", () => {
  it("opens notes at their heading, files and web addresses from the text and from table cells", async () => {
    const page = await demo();
    await writeOutside(page, "Projects/Alpha/Plan.md", PLAN);
    await writeOutside(page, "Projects/Links.md", LINKS);
    await page.evaluate(() => {
      window.__opened = [];
      window.open = (url) => (window.__opened.push(url), null);
    });
    await row(page, "Projects").click();
    await row(page, "Links").click();
    const editor = editorOf(page);
    await editor.locator(".cm-lp-link", { hasText: "the plan's risks" }).waitFor();

    // Marks hidden, links drawn; those leading to an ended note are struck through.
    const content = editor.locator(".cm-content");
    assert.equal(await content.getByText("](Alpha/Plan.md", { exact: false }).count(), 0);
    assert.equal(await content.getByText("<https", { exact: false }).count(), 0);
    for (const [text, ended] of [
      ["the plan's risks", false],
      ["One host per machine", true],
      ["the old decision", true],
      ["site", false],
    ]) {
      const cls = await editor.locator(".cm-content .cm-lp-link", { hasText: text }).first().getAttribute("class");
      assert.equal(cls.includes("cm-lp-ended"), ended, `${text}: ${cls}`);
    }
    await screenshot(page, "editor-links");

    // Web addresses go to the browser, the autolink's too.
    await clickLink(page, "site");
    await clickLink(page, "https://example.com/b");
    assert.deepEqual(await page.evaluate(() => window.__opened), ["https://example.com/a", "https://example.com/b"]);

    // A relative file link opens the file's view; a file wiki link in a cell opens its view too.
    await clickLink(page, "the chart");
    await page.getByRole("tab", { name: /chart/ }).waitFor();
    await row(page, "Links").click();
    await editor.locator(".cm-table .cm-lp-link", { hasText: "report.pdf" }).click();
    await page.getByRole("tab", { name: /report/ }).waitFor();

    // A relative note link with an encoded heading opens the note at that heading.
    await row(page, "Links").click();
    await clickLink(page, "the plan's risks");
    const plan = editorOf(page);
    await plan.locator(".cm-content").getByText("The risk text.").waitFor();
    await page.waitForFunction(() => {
      const el = document.querySelector(".tab-view:not([hidden]) .note-editor .cm-activeLine");
      return el?.textContent?.includes("Open risks");
    });

    // A note link inside a table cell opens the note (a click elsewhere in a cell edits it).
    await row(page, "Links").click();
    await editor.locator(".cm-table .cm-lp-link", { hasText: "plan" }).click();
    await page.waitForFunction(() => document.querySelector(".tab-view:not([hidden]) .note-editor")?.dataset.path === "Projects/Alpha/Plan.md");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("follows the notes that link to the open one as they change", async () => {
    const page = await demo();
    await writeOutside(page, "Projects/Alpha/Plan.md", PLAN);
    await writeOutside(page, "Projects/Review.md", "# Review\n\nSee [[Plan]].\n");
    await row(page, "Projects").click();
    await row(page, "Alpha").click();
    await row(page, "Plan").click();
    const footer = editorOf(page).locator(".link-row", { hasText: "Linked from" });
    await footer.getByRole("button", { name: "Review" }).waitFor();
    await writeOutside(page, "Projects/Review.md", "# Weekly review\n\nSee [[Plan]].\n");
    await footer.getByRole("button", { name: "Weekly review" }).waitFor();
    await writeOutside(page, "Projects/Review.md", "# Weekly review\n\nNo link now.\n");
    await page.waitForFunction(() => !document.querySelector(".tab-view:not([hidden]) .note-editor .link-row"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("names the note in the breadcrumbs only once the title field has scrolled away, or in source mode", async () => {
    const page = await demo();
    await writeOutside(page, "Projects/Alpha/Plan.md", PLAN);
    await row(page, "Projects").click();
    await row(page, "Alpha").click();
    await row(page, "Plan").click();
    const editor = editorOf(page);
    const crumbs = editor.locator(".crumbs .crumb");
    await editor.locator(".cm-content").getByText("Intro.").waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".tab-view:not([hidden]) .note-editor .crumbs .crumb").length === 2);
    assert.deepEqual(await crumbs.allTextContents(), ["Projects", "Alpha"]);

    await editor.locator(".editor-scroll").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await editor.locator(".crumbs .crumb.name", { hasText: "Plan" }).waitFor();
    assert.deepEqual(await crumbs.allTextContents(), ["Projects", "Alpha", "Plan"]);

    await editor.locator(".editor-scroll").evaluate((el) => el.scrollTo(0, 0));
    await page.waitForFunction(() => !document.querySelector(".tab-view:not([hidden]) .note-editor .crumbs .crumb.name"));
    await editor.locator(".cm-content").click();
    await page.keyboard.press("Control+e");
    await editor.locator(".crumbs .crumb.name", { hasText: "Plan" }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
