// Long texts and narrow windows in a real browser on the demo back end: texts too long for their
// place in the note's cards, the search results and link completion end in an ellipsis and show
// whole in a tooltip (or wrap), and nothing there scrolls sideways; a pane's tab strip keeps its
// active tab in view and reaches every tab by the wheel and by the list of its tabs.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, row, screenshot, stored, writeOutside } from "./support.mjs";

const openPage = pages();

const withCards = { ...named, "quillvane.inspector": stored({ open: true, folded: [], depth: 1, order: [] }) };

const LONG_TITLE = "Setting QUILLVANE_EDITOR_REWRITE_ENVIRONMENT_NAME_FOR_LONG_TITLES in the rewrite";
const LONG_TEXT = "Editor Rewrite of the whole note pane, its cards and its tabs";
const LONG_LABEL = "Customer success owner";

// A note with long property values and a long label, its cards open in the one wide pane.
async function cardsOf(page) {
  await writeOutside(page, "Rewrite.md", `---\nproject: ${LONG_TEXT}\ncustomer_success_owner: Sam\ndue: 2025-12-01\nwhen: 2025-12-01 10:30\nteam: [alpha-platform-engineering, beta, gamma-release-crew]\n---\n# Rewrite\n\nSee [[${LONG_TITLE}]].\n`);
  await writeOutside(page, "Setting.md", `# ${LONG_TITLE}\n\nHow the editor rewrite handles long titles.\n`);
  await row(page, "Rewrite").click();
  await page.getByRole("button", { name: "Close the graph pane" }).click();
  const cards = editorOf(page).getByRole("complementary", { name: "About this note" });
  await cards.getByLabel("Project", { exact: true }).waitFor();
  return cards;
}

// Each text: where it is brought up (its box, which must not scroll sideways, and the text) and
// its whole text.
const CLIPPED = [
  {
    name: "a text value in the note's cards",
    shot: "cards-long-values",
    async open(page) {
      const cards = await cardsOf(page);
      return { box: cards, text: cards.getByLabel("Project", { exact: true }) };
    },
    full: LONG_TEXT,
  },
  {
    name: "a property's name in the note's cards",
    async open(page) {
      const cards = await cardsOf(page);
      return { box: cards, text: cards.locator(".prop-type", { hasText: LONG_LABEL }) };
    },
    full: LONG_LABEL,
  },
  {
    name: "a search result's title",
    shot: "search-long-title",
    async open(page) {
      await cardsOf(page);
      await page.getByRole("searchbox", { name: "Search notes" }).fill("editor rewrite");
      const hit = page.getByLabel("In the text").locator(".text-hit", { hasText: "Setting QUILLVANE" });
      await hit.waitFor();
      return { box: hit, text: hit.locator(".hit-title .clip") };
    },
    full: LONG_TITLE,
  },
  {
    name: "a link completion entry",
    shot: "completion-long-title",
    async open(page) {
      await cardsOf(page);
      await writeOutside(page, "Draft.md", "# Draft\n\nA plain line.\n");
      await row(page, "Draft").click();
      await editorOf(page).locator(".cm-content").getByText("A plain line.").click();
      await page.keyboard.press("End");
      await page.keyboard.type(" [[setting quill");
      const entry = page.locator(".cm-tooltip-autocomplete li", { hasText: "Setting QUILLVANE" });
      await entry.waitFor();
      return { box: entry, text: entry.locator(".cm-completionLabel") };
    },
    full: LONG_TITLE,
  },
];

const overflowsSideways = (box) => box.evaluate((el) => el.scrollWidth > el.clientWidth);

describe("long texts", () => {
  for (const c of CLIPPED) {
    it(`${c.name} ends in an ellipsis, shows whole in a tooltip and scrolls nothing sideways`, async () => {
      const page = await openPage({ query: "?site", storage: withCards });
      const { box, text } = await c.open(page);
      assert.equal(await overflowsSideways(box), false, "the box scrolls sideways");
      const cut = await text.evaluate((el) => ({
        ellipsis: getComputedStyle(el).textOverflow === "ellipsis",
        cut: el.scrollWidth > el.clientWidth,
        inside: el.getBoundingClientRect().right <= el.parentElement.getBoundingClientRect().right + 0.5,
      }));
      assert.deepEqual(cut, { ellipsis: true, cut: true, inside: true });
      if (c.shot) await screenshot(page, c.shot);
      await text.hover();
      const tip = page.getByRole("tooltip");
      await tip.waitFor();
      assert.equal(await tip.textContent(), c.full);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  it("dates and lists in the note's cards show whole, beside their name or under it", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    const cards = await cardsOf(page);
    const card = cards.locator('[data-card="properties"]');
    const within = await card.evaluate((el) => {
      const edge = el.getBoundingClientRect().right;
      return [...el.querySelectorAll(".prop-row > *, .prop-row input, .prop-chip")]
        .filter((x) => x.getBoundingClientRect().right > edge + 0.5)
        .map((x) => x.textContent || x.getAttribute("aria-label"));
    });
    assert.deepEqual(within, []);
    for (const label of ["Due", "When"]) {
      const input = cards.locator(`input[aria-label^="${label}:"]`);
      // A date field narrower than its own text cuts the date ("12/01/20").
      const { width, needs } = await input.evaluate((el) => {
        const probe = el.cloneNode();
        probe.style.cssText = "position:absolute;width:auto;min-width:0;max-width:none;visibility:hidden";
        el.parentElement.append(probe);
        const w = probe.getBoundingClientRect().width;
        probe.remove();
        return { width: el.getBoundingClientRect().width, needs: w };
      });
      assert.ok(width >= needs - 0.5, `${label}: ${width} px of the ${needs} px its date needs`);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

// Whether the active tab of the note pane is the one titled `want` and shows whole in its strip
// (run in the page).
function activeInView(want) {
  const strip = document.querySelector(".pane:not(.graph-pane) .tab-strip");
  const tab = strip.querySelector(".tab.active");
  const a = strip.getBoundingClientRect();
  const b = tab.getBoundingClientRect();
  return tab.querySelector(".tab-title").textContent === want && b.left >= a.left - 1 && b.right <= a.right + 1;
}
const scrolled = (page) => page.locator(".pane:not(.graph-pane) .tab-strip").evaluate((s) => s.scrollLeft);

describe("tab strip", () => {
  it("keeps the active tab in view at 720×480 and reaches every tab by the wheel and the list of tabs", async () => {
    const page = await openPage({ query: "?site", storage: named });
    const titles = Array.from({ length: 12 }, (_, i) => `Tab number ${i + 1}`);
    for (const t of titles) await writeOutside(page, `${t}.md`, `# ${t}\n\nText.\n`);
    for (const t of titles) {
      await row(page, t).click();
      await page.waitForFunction(activeInView, t);
    }
    // The strip follows its new size at once.
    await page.setViewportSize({ width: 720, height: 480 });
    await page.waitForFunction(() => innerWidth === 720);
    await page.waitForFunction(activeInView, titles[11]);
    await screenshot(page, "tabs-720x480");

    // A vertical wheel turn over the strip scrolls it sideways.
    const before = await scrolled(page);
    await page.locator(".pane:not(.graph-pane) .tab-strip").hover();
    await page.mouse.wheel(0, -300);
    await page.waitForFunction((x) => document.querySelector(".pane:not(.graph-pane) .tab-strip").scrollLeft < x, before);

    // Opening a note whose tab lies far to the left brings that tab into view.
    await row(page, titles[0]).click();
    await page.waitForFunction(activeInView, titles[0]);

    // The list of the pane's tabs: every one, the shown one checked; choosing one shows it.
    const list = page.getByRole("button", { name: "All tabs" });
    for (const [i, t] of titles.entries()) {
      const shown = i === 0 ? titles[0] : titles[i - 1];
      await list.click();
      const menu = page.getByRole("menu", { name: "Open tabs" });
      await menu.waitFor();
      assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), titles);
      assert.deepEqual(await menu.getByRole("menuitem").filter({ has: page.locator(".lucide-check") }).allTextContents(), [shown]);
      if (i === 5) await screenshot(page, "tabs-list-open");
      await menu.getByRole("menuitem", { name: t, exact: true }).click();
      await menu.waitFor({ state: "detached" });
      await page.waitForFunction(activeInView, t);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
