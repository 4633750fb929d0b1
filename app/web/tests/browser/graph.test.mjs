// The memory graph in a real browser (WebGL 2 on SwiftShader) on the demo back end with a
// generated cortex of 2,000 notes: the layout settles, a click opens a note, hovering names it,
// the settings popover recolours and regroups, an answer lights its sources until the graph is
// put back to rest, the local graph tab follows the open note and its reach, and the graph turned
// into space settles, keeps its own layout and opens a note picked in it. The tests whose pictures
// are kept draw the flat view, where they were made; the view in space has its own.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { brightness, editorOf, litPixels, named, pages, pixelsOff, row, screenshot, stored, writeOutside } from "./support.mjs";

const openPage = pages();
const wrap = (page) => page.locator(".graph-pane .graph-wrap").first();
const flat = { ...named, "quillvane.graphSettings": stored({ view: "2d" }) };

const settled = (page, scope = ".graph-pane", dims = null) =>
  page.waitForFunction(
    ([s, d]) => {
      const g = document.querySelector(`${s} .graph`);
      return g?.dataset.settled === "true" && (d === null || g.dataset.dims === String(d));
    },
    [scope, dims],
    { timeout: 60_000 },
  );

// Where a note is drawn, in page coordinates, found by its path.
async function spot(page, path, scope = ".graph-pane") {
  return page.evaluate(([p, s]) => {
    const w = document.querySelector(`${s} .graph-wrap`);
    const at = w.graphEngine.locate(p);
    if (!at) return null;
    const r = w.querySelector("canvas").getBoundingClientRect();
    return { id: at.id, x: r.left + at.x, y: r.top + at.y };
  }, [path, scope]);
}

// Runs `change` (the source of a function) on the home graph's engine and waits for the next
// frame; frames may be running, so the frame count is read with the change.
async function frameAfter(page, change) {
  const n = await page.evaluate(`(${change})(document.querySelector(".graph-pane .graph-wrap").graphEngine), Number(document.querySelector(".graph-pane .graph").dataset.frames)`);
  await page.waitForFunction((k) => Number(document.querySelector(".graph-pane .graph").dataset.frames) > k, n);
}

// The titles the graph's labels show, once they stand still (springs at rest).
async function labelled(page, scope = ".graph-pane") {
  // Labels are placed as frames are drawn: once a frame came after what the test did (or none is
  // asked for, the graph at rest), and none moves, they are placed.
  const from = await page.evaluate((s) => Number(document.querySelector(`${s} .graph`)?.dataset.frames ?? 0), scope);
  await page.waitForFunction(([s, n]) => {
    const w = document.querySelector(`${s} .graph-wrap`);
    const g = w?.querySelector(".graph");
    return w?.graphEngine.labels.moving === false && (g.dataset.pending === "false" || Number(g.dataset.frames) > n);
  }, [scope, from]);
  return page.evaluate((s) => {
    const e = document.querySelector(`${s} .graph-wrap`).graphEngine;
    return e.labels.shown.map((l) => e.nodes[l.index].title);
  }, scope);
}

describe("memory graph", () => {
  for (const colorScheme of ["dark", "light"]) {
    it(`settles a 2,000-note graph and draws it (${colorScheme})`, async () => {
      const page = await openPage({ query: "?site&nodes=2000", storage: flat, colorScheme });
      await settled(page);
      assert.ok((await litPixels(page)) > 2000, "the graph is drawn");
      await screenshot(page, `graph-${colorScheme}`, { graph: true });
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  for (const colorScheme of ["dark", "light"]) {
    it(`opens a clicked note and names the hovered one (${colorScheme})`, async () => {
      const page = await openPage({ query: "?site&nodes=2000", storage: flat, colorScheme });
      await settled(page);
      const welcome = await spot(page, "Welcome.md");
      assert.ok(welcome, "Welcome is in the graph");
      assert.ok(!(await labelled(page)).includes("Welcome"), "Welcome is not named before it is hovered");
      await page.mouse.move(welcome.x, welcome.y);
      await page.waitForFunction((id) => document.querySelector(".graph-pane .graph")?.dataset.hover === id, welcome.id);
      // The hovered note's label comes first and stays whatever it would cover.
      assert.equal((await labelled(page))[0], "Welcome");
      await screenshot(page, `graph-hover${colorScheme === "light" ? "-light" : ""}`, { keepPointer: true, graph: true });
      await page.mouse.click(welcome.x, welcome.y);
      await editorOf(page).getByRole("textbox", { name: "Title" }).filter({ hasText: "Welcome" }).waitFor();
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  it("names a note hovered while the page is too busy to draw the hover at once", async () => {
    // A slow software renderer draws the hover's frame only after its effects would have ended:
    // the label still comes.
    const page = await openPage({ query: "?site&nodes=2000", storage: flat });
    await settled(page);
    const welcome = await spot(page, "Welcome.md");
    assert.ok(welcome, "Welcome is in the graph");
    await labelled(page);
    await page.mouse.move(welcome.x, welcome.y);
    await page.evaluate(() => {
      for (const end = performance.now() + 400; performance.now() < end; );
    });
    await page.waitForFunction((id) => document.querySelector(".graph-pane .graph")?.dataset.hover === id, welcome.id);
    assert.equal((await labelled(page))[0], "Welcome");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  for (const colorScheme of ["dark", "light"]) it(`changes colours and grouping from the settings popover (${colorScheme})`, async () => {
    const page = await openPage({ query: "?site&nodes=2000", storage: flat, colorScheme });
    await settled(page);
    const before = await litPixels(page);
    await wrap(page).getByRole("button", { name: "Graph settings" }).click();
    const pop = page.getByRole("dialog", { name: "Graph settings" });
    await pop.getByRole("radiogroup", { name: "Color by" }).getByRole("radio", { name: "None" }).click();
    await pop.getByRole("radiogroup", { name: "Group by" }).getByRole("radio", { name: "Type" }).click();
    // Regrouping runs the layout again, and it settles again.
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.settled === "false");
    await settled(page);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("quillvane.graphSettings"))).state;
    assert.equal(stored.colorBy, "none");
    assert.equal(stored.groupBy, "type");
    await pop.getByRole("radiogroup", { name: "Color by" }).getByRole("radio", { name: "Type" }).click();
    await pop.locator(".gs-item", { hasText: "Memories" }).getByRole("button", { name: "Change color" }).click();
    await pop.getByRole("radiogroup", { name: "Memories color" }).getByRole("radio", { name: "Rose" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--type-memory")), "var(--c-rose)");
    await screenshot(page, `graph-settings${colorScheme === "light" ? "-light" : ""}`, { keepPointer: true, graph: true });
    await page.keyboard.press("Escape");
    await pop.waitFor({ state: "detached" });
    assert.ok((await litPixels(page)) > 0.5 * before);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  for (const colorScheme of ["dark", "light"]) it(`lights an answer's sources and puts the graph back to rest (${colorScheme})`, async () => {
    const page = await openPage({ query: "?site&nodes=2000", storage: flat, colorScheme });
    await settled(page);
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const box = page.getByRole("region", { name: "AI" }).getByRole("textbox", { name: "Ask your memory" });
    await box.fill("How does search work?");
    await box.press("Enter");
    const litIds = () => page.evaluate(() => JSON.parse(document.querySelector(".graph-pane .graph").dataset.lit ?? "[]"));
    await page.waitForFunction(() => JSON.parse(document.querySelector(".graph-pane .graph").dataset.lit ?? "[]").length > 0);
    const lit = await litIds();
    const trace = await page.evaluate(() => window.__quillvaneDemo.lastTrace().map((s) => s.to));
    assert.deepEqual([...new Set(trace)].sort(), [...lit].sort());
    await page.getByRole("region", { name: "AI" }).locator(".turn-actions").waitFor();
    // The lit notes that the spark reached are named.
    const names = await labelled(page);
    const titles = await page.evaluate((ids) => {
      const e = document.querySelector(".graph-pane .graph-wrap").graphEngine;
      return ids.map((id) => e.nodes.find((n) => n.id === id).title);
    }, lit);
    assert.ok(titles.some((t) => names.includes(t)), `${names} names none of ${titles}`);
    await screenshot(page, `graph-answer${colorScheme === "light" ? "-light" : ""}`, { graph: true });
    await page.locator(".graph-pane .graph-canvas").click({ position: { x: 5, y: 400 } });
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.lit === "[]");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  for (const colorScheme of ["dark", "light"]) it(`sums the cortex up in its cards and lights a cluster's notes (${colorScheme})`, async () => {
    const page = await openPage({ query: "?site&nodes=2000", storage: flat, colorScheme });
    await settled(page);
    await page.getByRole("button", { name: "About this cortex" }).click();
    const about = page.getByRole("complementary", { name: "About this cortex" });
    await about.waitFor();
    const want = await page.evaluate(() => {
      const e = document.querySelector(".graph-pane .graph-wrap").graphEngine;
      const notes = e.nodes.filter((n) => n.folder !== "assets");
      const ids = new Set(notes.map((n) => n.id));
      return {
        notes: notes.length,
        user: notes.filter((n) => n.folder === "user").length,
        links: e.lastEdges.filter((x) => ids.has(x.source) && ids.has(x.target)).length,
      };
    });
    const cortex = about.getByRole("region", { name: "Cortex" });
    assert.equal(await cortex.locator(".card-meta").textContent(), `${want.notes} notes`);
    assert.equal(await cortex.locator(".stat", { hasText: "Your notes" }).locator("dd").textContent(), String(want.user));
    assert.equal(await cortex.locator(".stat", { hasText: "Links" }).locator("dd").textContent(), String(want.links));
    // The column is whole before a click scrolls it: this week's notes and the month's calls read.
    await about.getByRole("region", { name: "This week" }).locator(".card-group").waitFor();
    await about.getByRole("region", { name: "Agent activity" }).locator(".card-meta").waitFor();
    const cluster = about.getByRole("region", { name: "Clusters" }).locator(".cluster").first();
    const size = Number(await cluster.locator(".card-meta").textContent());
    await cluster.click();
    // Every note of the cluster lights up.
    await page.waitForFunction((n) => JSON.parse(document.querySelector(".graph-pane .graph").dataset.lit ?? "[]").length === n, size);
    assert.equal(await cluster.getAttribute("aria-pressed"), "true");
    await screenshot(page, `graph-insights${colorScheme === "light" ? "-light" : ""}`, { graph: true });
    await cluster.click();
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.lit === "[]");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("counts this week's notes and the month's agent calls, and opens the dashboard from them", async () => {
    const page = await openPage({ query: "?site", storage: flat });
    // Halfway through the month, so the month has agent calls to show.
    await page.clock.setFixedTime(new Date("2026-12-15T10:00:00Z"));
    await page.reload();
    await settled(page);
    await page.getByRole("button", { name: "About this cortex" }).click();
    const about = page.getByRole("complementary", { name: "About this cortex" });
    const week = about.getByRole("region", { name: "This week" });
    // The count itself, after the trend against the week before.
    const agents = () => week.locator(".stat", { hasText: "By your agents" }).locator("dd").evaluate((dd) => Number(dd.lastChild.textContent));
    await week.locator(".card-group", { hasText: "Changed lately" }).waitFor();
    const before = await agents();
    // A note an agent writes now counts for this week once the cortex changes, and is the note
    // changed last.
    const created = await page.evaluate(() => new Date().toISOString());
    await writeOutside(page, "memory/Fresh memory.md", `---\ncreated: ${created}\nupdated: ${created}\n---\n# Fresh memory\n`);
    await week.getByRole("button", { name: "Fresh memory" }).waitFor();
    assert.equal(await agents(), before + 1);
    const activity = about.getByRole("region", { name: "Agent activity" });
    await activity.locator(".card-meta", { hasText: "this month" }).waitFor();
    const [report, days] = await page.evaluate(() => {
      const now = new Date();
      return [window.__quillvaneDemo.usage(now.getDate()), new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate()];
    });
    assert.equal(await activity.locator(".card-meta").textContent(), `${report.total.toLocaleString()} this month`);
    assert.deepEqual(await activity.locator(".card-group .stat dt").allTextContents(), report.agents.slice(0, 3).map((a) => a.name));
    assert.ok(report.total > 0);
    assert.equal(await activity.locator(".act-bar").count(), days);
    await screenshot(page, "graph-insights-week");
    await activity.getByRole("button", { name: "See all activity" }).click();
    await page.getByRole("tab", { name: "Dashboard" }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  for (const colorScheme of ["dark", "light"]) it(`follows the open note and its reach in the local graph tab (${colorScheme})`, async () => {
    const page = await openPage({ query: "?site", storage: flat, colorScheme });
    await row(page, "Welcome").click();
    await page.getByRole("button", { name: "Close the graph pane" }).click();
    await page.keyboard.press("Control+p");
    await page.keyboard.type("local graph in the graph pane");
    await page.keyboard.press("Enter");
    const about = page.getByRole("complementary", { name: "About this graph" });
    await about.waitFor();
    await about.locator(".card-title", { hasText: "Welcome" }).waitFor();
    await settled(page, ".local-graph-view");
    // Shown in the graph pane already: the card offers no move there.
    assert.equal(await about.getByRole("button", { name: "Move to the graph pane" }).count(), 0);
    const count = async () => Number((await about.locator(".card-meta").textContent()).split(" ")[0]);
    const one = await count();
    await about.getByRole("radio", { name: "2 links away" }).click();
    await page.waitForFunction((n) => Number(document.querySelector(".graph-about .card-meta").textContent.split(" ")[0]) > n, one);
    await settled(page, ".local-graph-view");
    assert.ok((await litPixels(page, ".local-graph-view")) > 50);
    await screenshot(page, `graph-local${colorScheme === "light" ? "-light" : ""}`, { graph: true });

    // Another note opened anywhere: the tab recounts around it and centres on it.
    const want = await page.evaluate(() => {
      const e = document.querySelector(".local-graph-view .graph-wrap").graphEngine;
      return e.nodes.length;
    });
    assert.equal(await count(), want);
    await row(page, "What is a cortex").click();
    await about.locator(".card-title", { hasText: "What is a cortex" }).waitFor();
    await settled(page, ".local-graph-view");
    const around = await page.evaluate(() => {
      const e = document.querySelector(".local-graph-view .graph-wrap").graphEngine;
      return { notes: e.nodes.length, paths: e.nodes.map((n) => n.path) };
    });
    assert.ok(around.paths.includes("What is a cortex.md"));
    assert.equal(await count(), around.notes);
    await page.waitForFunction(() => {
      const w = document.querySelector(".local-graph-view .graph-wrap");
      const at = w.graphEngine.locate("What is a cortex.md");
      const r = w.querySelector("canvas").getBoundingClientRect();
      return at && Math.abs(at.x - r.width / 2) < 2 && Math.abs(at.y - r.height / 2) < 2;
    });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("moves a local graph tab outside the graph pane there from its card", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await row(page, "Welcome").click();
    await page.keyboard.press("Control+p");
    await page.keyboard.type("Open the local graph");
    await page.keyboard.press("Enter");
    const about = page.getByRole("complementary", { name: "About this graph" });
    await about.locator(".card-title", { hasText: "Welcome" }).waitFor();
    assert.equal(await page.locator(".graph-pane .local-graph-view").count(), 0);
    await about.getByRole("button", { name: "Move to the graph pane" }).click();
    // The tab moved (the graph pane may stay tucked away while the window is narrow).
    await page.locator(".graph-pane .local-graph-view").waitFor({ state: "attached" });
    assert.equal(await page.locator(".local-graph-view").count(), 1);
    assert.equal(await page.locator(".graph-pane .graph-about").getByRole("button", { name: "Move to the graph pane" }).count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
  for (const colorScheme of ["dark", "light"]) {
    it(`turns the graph into space, settles it there and opens a note picked in it (${colorScheme})`, async () => {
      const page = await openPage({ query: "?site&nodes=2000", storage: flat, colorScheme });
      await settled(page, ".graph-pane", 2);
      await wrap(page).getByRole("button", { name: "Graph settings" }).click();
      const pop = page.getByRole("dialog", { name: "Graph settings" });
      await pop.getByRole("radiogroup", { name: "View" }).getByRole("radio", { name: "3D" }).click();
      await pop.getByText("Drag to orbit, scroll to zoom. Double-click empty space to frame the whole graph.").waitFor();
      // The idle rotation's speed: automatic from the graph's size until one is picked.
      const speed = pop.locator(".gs-speed");
      assert.match(await speed.textContent(), /^Rotation speedAuto · a turn in \d+(\.5)? min$/);
      await pop.getByRole("slider", { name: "Rotation speed" }).fill("100");
      assert.equal(await speed.textContent(), "Rotation speeda turn in 42 s Auto");
      const fastest = JSON.parse(await page.evaluate(() => localStorage.getItem("quillvane.graphSettings"))).state.orbitSpeed;
      assert.ok(Math.abs(fastest - 0.15) < 1e-9, `the slider's end is 0.15 rad/s, not ${fastest}`);
      await pop.getByRole("button", { name: "Auto" }).click();
      assert.match(await speed.textContent(), /^Rotation speedAuto · /);
      await screenshot(page, `graph-settings-3d-${colorScheme}`, { keepPointer: true });
      await page.keyboard.press("Escape");
      await settled(page, ".graph-pane", 3);
      // The layout in space is kept apart from the flat one.
      const saved = await page.evaluate(() => [JSON.parse(localStorage.getItem("quillvane.layout.3d.v2") ?? "{}"), localStorage.getItem("quillvane.layout.v3")]);
      assert.equal(Object.values(saved[0])[0].length, 3);
      assert.ok(saved[1], "the flat layout stays");
      assert.ok((await litPixels(page)) > 2000, "the graph is drawn");
      // In space the note nearest the eye wins the pointer: the first of these notes that no
      // nearer one covers is the one picked at its own place.
      let picked = null;
      for (const [path, title] of [["Welcome.md", "Welcome"], ["Search filters.md", "Search filters"], ["Themes.md", "Themes"], ["Settings.md", "Settings"]]) {
        const at = await spot(page, path);
        await page.mouse.move(at.x, at.y);
        await page.evaluate(() => new Promise((ok) => requestAnimationFrame(ok)));
        if ((await page.evaluate(() => document.querySelector(".graph-pane .graph").dataset.hover)) === at.id) {
          picked = { ...at, title };
          break;
        }
      }
      assert.ok(picked, "a note is picked at its place");
      await screenshot(page, `graph-3d-${colorScheme}`, { keepPointer: true, graph: true });
      await page.mouse.click(picked.x, picked.y);
      await editorOf(page).getByRole("textbox", { name: "Title" }).filter({ hasText: picked.title }).waitFor();
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  // The light theme draws its notes with a depth test, into the picture too.
  for (const colorScheme of ["dark", "light"]) {
    it(`moves a large flat graph as a picture while only the camera moves, and draws it anew once still (${colorScheme})`, async () => {
      const page = await openPage({ query: "?site&nodes=10000", storage: flat, colorScheme });
      await settled(page);
      const canvas = page.locator(".graph-pane .graph-canvas").first();
      const graph = () => page.evaluate(() => ({ ...document.querySelector(".graph-pane .graph").dataset }));
      const frame = async (change) => (await frameAfter(page, change), graph());
      await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.pending === "false");
      const before = await canvas.screenshot();

      // A drag of the view shows the picture.
      const box = await canvas.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2 + 30, { steps: 10 });
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.pending === "false");
      const dragged = await graph();
      assert.ok(Number(dragged.still) > 0, "frames of the drag showed the picture");
      assert.equal(dragged.pictured, "false", "the view once still is drawn anew");

      // Frames held to moving ones: the first draws the picture of the view, the next moves it
      // with the camera; then one drawn anew at that camera shows the same.
      const held = await frame("(e) => { e.lowUntil = e.now() + 60; e.request(); }");
      assert.equal(held.pictured, "true");
      const at = await page.evaluate(() => [...document.querySelector(".graph-pane .graph-wrap").graphEngine.cam.centre]);
      const moved = await frame("(e) => { e.cam.drag(-90, 50); e.request(); }");
      assert.equal(moved.pictured, "true");
      assert.equal(Number(moved.still) - Number(held.still), Number(moved.frames) - Number(held.frames), "the picture was moved, not drawn again");
      const picture = await canvas.screenshot();
      const drawn = await frame("(e) => { e.lowUntil = 0; e.request(); }");
      assert.equal(drawn.pictured, "false");
      const anew = await canvas.screenshot();
      const off = await pixelsOff(page, picture, anew);
      assert.ok(off < 0.005, `the moved picture shows what the view drawn anew does (${(off * 100).toFixed(2)} % of the pixels differ)`);
      const after = await page.evaluate(() => [...document.querySelector(".graph-pane .graph-wrap").graphEngine.cam.centre]);
      assert.notDeepEqual(after, at, "the camera moved");
      assert.ok((await pixelsOff(page, before, anew)) > 0.001, "the view moved on the screen");
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  it("draws a part of a large graph's links while it moves in space, as bright together as all of them", async () => {
    const page = await openPage({ query: "?site&nodes=10000", storage: named });
    await settled(page, ".graph-pane", 3);
    const canvas = page.locator(".graph-pane .graph-canvas").first();
    // The links the next frame after `change` drew.
    const frame = async (change) => {
      await frameAfter(page, change);
      return page.evaluate(() => {
        const e = document.querySelector(".graph-pane .graph-wrap").graphEngine;
        return { drawn: e.shared.uThin < 1 ? e.scene.links.some.count / 6 : e.scene.links.count, links: e.scene.links.count };
      });
    };
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.pending === "false");
    const moving = await frame("(e) => { e.lowUntil = e.now() + 60; e.request(); }");
    assert.ok(moving.links > 30_000, `the graph has ${moving.links} links`);
    assert.ok(moving.drawn >= 10_000 && moving.drawn < 10_100, `moving, ${moving.drawn} of ${moving.links} links are drawn`);
    const thinned = await brightness(page, await canvas.screenshot());
    const still = await frame("(e) => { e.lowUntil = 0; e.request(); }");
    assert.equal(still.drawn, still.links, "still, every link is drawn");
    const whole = await brightness(page, await canvas.screenshot());
    // What the links add to the picture, against the picture without them.
    await frame("(e) => e.setLayers({ ...e.scene.layers, links: false })");
    const bare = await brightness(page, await canvas.screenshot());
    const [some, all] = [thinned - bare, whole - bare];
    assert.ok(all > 0.05 && Math.abs(some - all) < 0.15 * all, `the links drawn moving add as much (${some.toFixed(3)}) as all of them still (${all.toFixed(3)})`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("waits behind an open dialog and draws what it was asked for once it closes", async () => {
    const page = await openPage({ query: "?site&nodes=2000", storage: flat });
    await settled(page);
    await page.keyboard.press("Control+o");
    await page.getByRole("dialog", { name: "Quick switcher" }).waitFor();
    const before = await page.evaluate(() => Number(document.querySelector(".graph-pane .graph").dataset.frames));
    const asked = await page.evaluate(async () => {
      const engine = document.querySelector(".graph-pane .graph-wrap").graphEngine;
      for (let i = 0; i < 20; i++) {
        engine.request();
        await new Promise((r) => requestAnimationFrame(r));
      }
      return Number(document.querySelector(".graph-pane .graph").dataset.frames);
    });
    assert.equal(asked, before, "no frame is drawn behind the dialog");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Quick switcher" }).waitFor({ state: "detached" });
    await page.waitForFunction((n) => Number(document.querySelector(".graph-pane .graph").dataset.frames) > n, before);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("holds an expensive frame back while the person types, and draws at once when they turn to the graph", async () => {
    const page = await openPage({ query: "?site&nodes=2000", storage: flat });
    await settled(page);
    // All in one turn of the page's thread, so that no timer runs between the steps: each step is
    // read from the frame it asked for (drawn on the next animation frame, or put off by a timer).
    const steps = await page.evaluate(async () => {
      const engine = document.querySelector(".graph-pane .graph-wrap").graphEngine;
      // A settled graph may still be drawing a frame (the camera's last steps), and a frame asked
      // for meanwhile is asked again once that one is drawn: on a busy machine that was still so
      // here. The steps start once no frame is being drawn.
      while (engine.drawing) await new Promise((ok) => setTimeout(ok, 5));
      const canvas = engine.scene.canvas;
      const r = canvas.getBoundingClientRect();
      const at = (dx = 0) => ({ clientX: r.left + r.width / 2 + dx, clientY: r.top + r.height / 2, bubbles: true, pointerId: 1, pointerType: "mouse" });
      // A synthetic pointer has nothing to capture.
      canvas.setPointerCapture = () => {};
      const asked = () => ({ drawn: engine.raf !== 0, putOff: engine.putOff !== 0 });
      // The page's clock is coarse: each event comes a little after the last.
      const later = () => {
        const t = performance.now() + 2;
        while (performance.now() < t);
      };
      const key = () => {
        later();
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift", bubbles: true }));
        later();
      };
      // A frame as costly as a large graph's in software rendering.
      engine.cost = 1500;
      const out = {};
      // Whatever frame the page had asked for already is dropped: each step asks for its own.
      engine.cancelFrame();
      key();
      engine.request();
      out.typing = asked();
      canvas.dispatchEvent(new PointerEvent("pointerdown", { ...at(), button: 0 }));
      canvas.dispatchEvent(new PointerEvent("pointermove", at(30)));
      out.dragged = asked();
      canvas.dispatchEvent(new PointerEvent("pointerup", at(30)));
      engine.cancelFrame();
      key();
      engine.request();
      canvas.dispatchEvent(new WheelEvent("wheel", { ...at(), deltaY: -100 }));
      out.wheeled = asked();
      engine.cancelFrame();
      key();
      engine.request();
      out.typingAgain = asked();
      return out;
    });
    assert.deepEqual(steps.typing, { drawn: false, putOff: true }, "a frame asked for just after a key waits for the keyboard");
    assert.deepEqual(steps.dragged, { drawn: true, putOff: false }, "a drag after the key is drawn at once");
    assert.deepEqual(steps.wheeled, { drawn: true, putOff: false }, "so is a wheel turn");
    assert.deepEqual(steps.typingAgain, { drawn: false, putOff: true }, "a key after working the graph holds frames back again");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens in space by default, where a drag orbits, the wheel zooms and a double click on empty space frames the whole graph again", async () => {
    const page = await openPage({ query: "?site&nodes=2000", storage: named });
    await settled(page, ".graph-pane", 3);
    // The view is still once three frames pass without a new one being drawn or asked for.
    const still = async () => {
      const calm = () =>
        page.evaluate(
          () =>
            new Promise((ok) => {
              const g = document.querySelector(".graph-pane .graph");
              const before = g.dataset.frames;
              const later = (k) => (k ? requestAnimationFrame(() => later(k - 1)) : ok(g.dataset.frames === before && g.dataset.pending === "false"));
              later(3);
            }),
        );
      while (!(await calm()));
    };
    const apart = async () => {
      const [a, b] = [await spot(page, "Welcome.md"), await spot(page, "Themes.md")];
      return { a, d: Math.hypot(a.x - b.x, a.y - b.y) };
    };
    await page.evaluate(() => {
      window.menus = [];
      document.addEventListener("contextmenu", (e) => window.menus.push(e.defaultPrevented));
    });
    const rest = await apart();
    const box = await page.locator(".graph-pane .graph-canvas").boundingBox();
    const empty = { x: box.x + 24, y: box.y + box.height - 24 };
    await page.mouse.move(empty.x, empty.y);
    await page.mouse.wheel(0, -600);
    await still();
    const near = await apart();
    assert.ok(near.d > 2 * rest.d, `the wheel zooms in: ${rest.d} px apart, then ${near.d}`);
    await page.mouse.dblclick(empty.x, empty.y);
    await still();
    const back = await apart();
    assert.ok(Math.abs(back.d - rest.d) < 1 && Math.hypot(back.a.x - rest.a.x, back.a.y - rest.a.y) < 1, "the double click frames the graph as it was framed at rest");
    // The primary and the secondary button orbit; the secondary's menu stays shut.
    for (const button of ["left", "right"]) {
      const before = await spot(page, "Welcome.md");
      await page.mouse.move(empty.x, empty.y);
      await page.mouse.down({ button });
      await page.mouse.move(empty.x + 160, empty.y - 40, { steps: 8 });
      await page.mouse.up({ button });
      await still();
      const after = await spot(page, "Welcome.md");
      assert.ok(Math.hypot(after.x - before.x, after.y - before.y) > 5, `a ${button} drag turns the graph`);
    }
    assert.ok((await page.evaluate(() => window.menus)).every((prevented) => prevented), "no context menu over the graph in space");
    assert.equal(await editorOf(page).count(), 0, "a drag opens no note");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
