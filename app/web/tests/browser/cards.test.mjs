// The note's cards in a real browser on the demo back end: dragging a card to reorder the
// column, the small local graph, and note previews over the Links card's rows.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, row, screenshot, stored } from "./support.mjs";

const openPage = pages();

const write = (page, path, text) => page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t, true), [path, text]);
const storedOrder = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem("quillvane.inspector"))).state.order;
const titles = (cards) => cards.locator(".card-title").allTextContents();

// The cards already open and an order that names a card of another column ("hubs").
const withCards = { ...named, "quillvane.inspector": stored({ open: true, folded: [], depth: 1, order: ["hubs"] }) };

// Guide links to Welcome and is linked from Linker; its cards show in the one wide pane.
async function guideCards(page) {
  await write(page, "Guide.md", "# Guide\n\nIntro with [[Welcome]] and ![chart](assets/chart.png).\n\n## Setup\n\nText.\n");
  await write(page, "Linker.md", "# Linker\n\nSee [[Guide]].\n");
  await row(page, "Guide").click();
  await page.getByRole("button", { name: "Close the graph pane" }).click();
  const cards = editorOf(page).getByRole("complementary", { name: "About this note" });
  await cards.waitFor();
  return cards;
}

// Presses the grip of the card `title` and moves the pointer by `dy` pixels; gives where the
// press was.
async function grab(page, cards, title, dy) {
  const grip = cards.locator(`[data-card]`, { has: page.locator(".card-title", { hasText: title }) }).locator(".card-grip");
  const box = await grip.boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x, at.y + dy, { steps: 6 });
  return at;
}

const box = (cards, id) => cards.locator(`[data-card="${id}"]`).boundingBox();

describe("note cards", () => {
  it("drags a card past the next one's middle to reorder the column, and keeps the order", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    const cards = await guideCards(page);
    assert.deepEqual(await titles(cards), ["Properties", "Local graph", "Outline", "Links", "Files"]);
    const first = await box(cards, "properties");
    const second = await box(cards, "graph");
    // Just short of the second card's middle nothing makes way; just past it, the second card
    // moves up by the dragged card's height and the gap between them.
    const toMiddle = second.y + second.height / 2 - (first.y + first.height);
    const at = await grab(page, cards, "Properties", toMiddle - 4);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("reordering")), true);
    assert.equal((await box(cards, "graph")).y, second.y);
    await page.mouse.move(at.x, at.y + toMiddle + 4, { steps: 2 });
    const moved = await box(cards, "graph");
    assert.equal(Math.round(moved.y), Math.round(first.y));
    assert.match(await cards.locator('[data-card="properties"]').getAttribute("class"), /dragging/);
    await screenshot(page, "cards-dragging", { keepPointer: true });
    await page.mouse.up();
    assert.deepEqual(await titles(cards), ["Local graph", "Properties", "Outline", "Links", "Files"]);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("reordering")), false);
    // The cards sit in their new places without any leftover offset.
    assert.deepEqual(await cards.locator("[data-card]").evaluateAll((els) => els.map((e) => e.style.transform)), ["", "", "", "", ""]);
    assert.equal(Math.round((await box(cards, "graph")).y), Math.round(first.y));
    // The other column's card keeps its place after this column's cards.
    assert.deepEqual(await storedOrder(page), ["graph", "properties", "outline", "links", "files", "hubs"]);

    // With motion the cards make way in 200 ms and the dropped one settles in 180 ms, on one
    // curve; the order changes once it has settled.
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await page.waitForFunction(() => document.documentElement.dataset.motion === "full");
    const links = await box(cards, "links");
    await grab(page, cards, "Files", links.y - (await box(cards, "files")).y);
    const transitions = await cards.locator("[data-card]").evaluateAll((els) => els.map((e) => e.style.transition));
    assert.deepEqual(transitions, [...Array(4).fill("transform 200ms cubic-bezier(0.2, 0, 0, 1)"), "none"]);
    await page.mouse.up();
    await page.waitForFunction(() => [...document.querySelectorAll(".note-cards .card-title")].map((e) => e.textContent).join() === "Local graph,Properties,Outline,Files,Links");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("reordering")), false);
    assert.equal(Math.round((await box(cards, "files")).y), Math.round(links.y));
    assert.deepEqual(await storedOrder(page), ["graph", "properties", "outline", "files", "links", "hubs"]);

    // After a reload (the demo cortex starts afresh) another note's cards follow the order.
    await page.reload();
    await page.waitForSelector(".app");
    await row(page, "Welcome").click();
    const again = editorOf(page).getByRole("complementary", { name: "About this note" });
    await again.waitFor();
    assert.deepEqual(await titles(again), ["Local graph", "Properties", "Links"]);
    assert.deepEqual(await storedOrder(page), ["graph", "properties", "outline", "files", "links", "hubs"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("puts every card back on Escape, and stores nothing when a card is dropped where it was", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    const cards = await guideCards(page);
    const before = await Promise.all(["properties", "graph", "outline"].map((id) => box(cards, id)));
    await grab(page, cards, "Properties", before[2].y - before[0].y);
    assert.notEqual(Math.round((await box(cards, "graph")).y), Math.round(before[1].y));
    // Escape goes to the drag alone: the editor's own handlers never see it.
    await page.evaluate(() => window.addEventListener("keydown", (e) => e.key === "Escape" && (window.__escapeSeen = true)));
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => window.__escapeSeen ?? false), false);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("reordering")), false);
    const after = await Promise.all(["properties", "graph", "outline"].map((id) => box(cards, id)));
    assert.deepEqual(after.map((b) => Math.round(b.y)), before.map((b) => Math.round(b.y)));
    await page.mouse.up();
    assert.deepEqual(await titles(cards), ["Properties", "Local graph", "Outline", "Links", "Files"]);
    assert.deepEqual(await storedOrder(page), ["hubs"]);

    // Released short of the next card's middle: back in place, nothing stored.
    await grab(page, cards, "Links", 6);
    await page.mouse.up();
    assert.deepEqual(await titles(cards), ["Properties", "Local graph", "Outline", "Links", "Files"]);
    assert.deepEqual(await storedOrder(page), ["hubs"]);

    // The window losing focus ends a drag the same way.
    await grab(page, cards, "Outline", 200);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await page.mouse.up();
    assert.deepEqual(await titles(cards), ["Properties", "Local graph", "Outline", "Links", "Files"]);
    assert.deepEqual(await storedOrder(page), ["hubs"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws the notes around the note, named and coloured by folder; a click opens one", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    const cards = await guideCards(page);
    const drawing = cards.getByRole("group", { name: "Notes near this note" });
    await cards.locator(".local-graph.revealed").waitFor();
    assert.deepEqual((await drawing.getByRole("button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")))).sort(), ["Guide", "Linker", "Welcome"]);
    // The note and its direct neighbours carry labels; the note sits in the middle.
    assert.deepEqual((await drawing.locator("text").allTextContents()).sort(), ["Guide", "Linker", "Welcome"]);
    assert.equal(await drawing.locator("line").count(), 2);
    const frame = await drawing.boundingBox();
    const centre = await drawing.locator(".centre .lg-dot").boundingBox();
    assert.ok(Math.abs(centre.x + centre.width / 2 - (frame.x + frame.width / 2)) < 1.5);
    assert.ok(Math.abs(centre.y + centre.height / 2 - (frame.y + frame.height / 2)) < 1.5);
    await screenshot(page, "cards-local-graph");

    // A change elsewhere in the cortex keeps the drawing as it is; a changed title inside the
    // neighbourhood draws it anew.
    await drawing.locator(".centre").evaluate((e) => (e.__kept = true));
    await write(page, "Elsewhere.md", "# Elsewhere\n\nNothing to do with it.\n");
    await row(page, "Elsewhere").waitFor();
    await page.waitForTimeout(200);
    assert.equal(await drawing.locator(".centre").evaluate((e) => e.__kept ?? false), true);
    await write(page, "Linker.md", "# Linker note\n\nSee [[Guide]].\n");
    await drawing.locator("text", { hasText: "Linker note" }).waitFor();
    assert.equal(await drawing.locator(".centre").evaluate((e) => e.__kept ?? false), false);

    // Two links away brings in what Welcome links to, without labels.
    await cards.getByRole("radio", { name: "2 links away" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".local-graph .lg-node").length > 3, null, { timeout: 5000 }).catch(async (e) => {
      await page.screenshot({ path: "/tmp/cards-fail.png" });
      console.log(page.errors);
      throw e;
    });
    assert.deepEqual((await drawing.locator("text").allTextContents()).sort(), ["Guide", "Linker note", "Welcome"]);
    await screenshot(page, "cards-local-graph-2");

    await drawing.getByRole("button", { name: "Linker note" }).click();
    await editorOf(page).getByRole("textbox", { name: "Title" }).filter({ hasText: "Linker note" }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("never lets the small graph's labels cover each other", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    // A hub with many neighbours whose long names would crowd around it.
    const names = Array.from({ length: 12 }, (_, i) => `Neighbour with a long name ${i}`);
    for (const n of names) await write(page, `${n}.md`, `# ${n}\n\nBack to [[Hub]].\n`);
    await write(page, "Hub.md", `# Hub\n\n${names.map((n) => `[[${n}]]`).join(" ")}\n`);
    await row(page, "Hub").click();
    await page.getByRole("button", { name: "Close the graph pane" }).click();
    const cards = editorOf(page).getByRole("complementary", { name: "About this note" });
    await cards.locator(".local-graph.revealed").waitFor();
    const boxes = await cards.locator(".local-graph text").evaluateAll((els) => els.map((e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, text: e.textContent };
    }));
    assert.ok(boxes.some((b) => b.text === "Hub"), JSON.stringify(boxes));
    assert.ok(boxes.length >= 3, JSON.stringify(boxes));
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, b] = [boxes[i], boxes[j]];
        const apart = a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5 || b.y + b.h <= a.y + 0.5;
        assert.ok(apart, `${a.text} covers ${b.text}`);
      }
    await screenshot(page, "cards-local-graph-crowded");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows a note's preview over a Links row while Ctrl is held", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    const cards = await guideCards(page);
    const welcome = cards.getByRole("region", { name: "Links" }).getByRole("button", { name: "Welcome" });
    await welcome.hover();
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole("dialog", { name: "Note preview" }).count(), 0);
    await page.keyboard.down("Control");
    const preview = page.getByRole("dialog", { name: "Note preview" });
    await preview.getByText("This is a demo cortex", { exact: false }).waitFor();
    await page.keyboard.up("Control");
    await screenshot(page, "cards-preview", { keepPointer: true });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
