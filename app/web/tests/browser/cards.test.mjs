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

// What the note's small graph holds: its notes, links and labels (titles, sorted), once its
// labels stand still.
async function small(page) {
  await page.waitForFunction(() => {
    const w = document.querySelector(".note-cards .local-graph .graph-wrap");
    return w?.querySelector(".graph").dataset.settled === "true" && w.graphEngine.labels.moving === false;
  });
  return page.evaluate(() => {
    const e = document.querySelector(".note-cards .local-graph .graph-wrap").graphEngine;
    return { notes: e.nodes.map((n) => n.title).sort(), links: e.links.length / 2, labels: e.labels.shown.map((l) => e.nodes[l.index].title).sort() };
  });
}

// Where the small graph draws the note at `path`: in the canvas (x, y, and its centre cx, cy)
// and on the page (px, py).
const smallSpot = (page, path) =>
  page.evaluate((p) => {
    const w = document.querySelector(".note-cards .local-graph .graph-wrap");
    const at = w.graphEngine.locate(p);
    const r = w.querySelector("canvas").getBoundingClientRect();
    return { x: at.x, y: at.y, cx: r.width / 2, cy: r.height / 2, px: r.left + at.x, py: r.top + at.y };
  }, path);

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

  it("draws the notes around the note and names only the nearest; a click opens one", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    const cards = await guideCards(page);
    await cards.getByRole("group", { name: "Notes near this note" }).waitFor();
    await cards.locator(".local-graph.revealed").waitFor();
    // The note and its direct neighbours may carry labels (the note's always; a neighbour's
    // where it covers no label placed before).
    const drawn = await small(page);
    assert.deepEqual({ notes: drawn.notes, links: drawn.links }, { notes: ["Guide", "Linker", "Welcome"], links: 2 });
    assert.ok(drawn.labels.includes("Guide") && drawn.labels.length >= 2, JSON.stringify(drawn.labels));
    assert.ok(drawn.labels.every((t) => ["Guide", "Linker", "Welcome"].includes(t)), JSON.stringify(drawn.labels));
    // The note sits in the middle.
    const centre = await smallSpot(page, "Guide.md");
    assert.ok(Math.abs(centre.x - centre.cx) < 1.5 && Math.abs(centre.y - centre.cy) < 1.5, JSON.stringify(centre));
    await screenshot(page, "cards-local-graph", { graph: true });

    // A change elsewhere in the cortex keeps the drawn graph as it is; a changed title inside the
    // neighbourhood gives a new one.
    const kept = () => page.evaluate(() => document.querySelector(".note-cards .local-graph .graph-wrap").graphEngine.nodes.__kept ?? false);
    await page.evaluate(() => (document.querySelector(".note-cards .local-graph .graph-wrap").graphEngine.nodes.__kept = true));
    await write(page, "Elsewhere.md", "# Elsewhere\n\nNothing to do with it.\n");
    await row(page, "Elsewhere").waitFor();
    await page.waitForTimeout(200);
    assert.equal(await kept(), true);
    await write(page, "Linker.md", "# Linker note\n\nSee [[Guide]].\n");
    await page.waitForFunction(() => document.querySelector(".note-cards .local-graph .graph-wrap").graphEngine.nodes.some((n) => n.title === "Linker note"));
    assert.equal(await kept(), false);

    // Two links away brings in what Welcome links to, without labels.
    await cards.getByRole("radio", { name: "2 links away" }).click();
    await page.waitForFunction(() => document.querySelector(".note-cards .local-graph .graph-wrap").graphEngine.nodes.length > 3);
    const wider = (await small(page)).labels;
    assert.ok(wider.includes("Guide") && wider.every((t) => ["Guide", "Linker note", "Welcome"].includes(t)), JSON.stringify(wider));
    await screenshot(page, "cards-local-graph-2", { graph: true });

    const linker = await smallSpot(page, "Linker.md");
    await page.mouse.click(linker.px, linker.py);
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
    await small(page);
    const boxes = await page.evaluate(() => {
      const e = document.querySelector(".note-cards .local-graph .graph-wrap").graphEngine;
      return e.labels.shown.map((l) => ({ ...l.box, text: e.nodes[l.index].title }));
    });
    assert.ok(boxes.some((b) => b.text === "Hub"), JSON.stringify(boxes));
    assert.ok(boxes.length >= 3, JSON.stringify(boxes));
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, b] = [boxes[i], boxes[j]];
        const apart = a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5 || b.y + b.h <= a.y + 0.5;
        assert.ok(apart, `${a.text} covers ${b.text}`);
      }
    await screenshot(page, "cards-local-graph-crowded", { graph: true });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("holds the small graph's drawing only while its note shows", async () => {
    const page = await openPage({ query: "?site", storage: withCards });
    await guideCards(page);
    await page.locator(".note-cards .local-graph .graph-canvas").waitFor();
    // Another note in the same pane hides Guide's tab: its small graph goes with its drawing.
    await row(page, "Welcome").click();
    await editorOf(page).getByRole("textbox", { name: "Title" }).filter({ hasText: "Welcome" }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".note-cards .local-graph .graph-canvas").length === 1);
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
