// The developer panel on the demo: only with the developer switch on; its stress graph grows the
// drawn graph, its layer switches stop drawing, and its simulated answer lights the graph.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { litPixels, named, pages, screenshot, stored } from "./support.mjs";

const openPage = pages();
const engine = ".graph-pane .graph-wrap";
const settled = (page) => page.waitForFunction(() => document.querySelector(".graph-pane .graph")?.dataset.settled === "true", null, { timeout: 60_000 });
const notesDrawn = (page) => page.evaluate((s) => document.querySelector(s).graphEngine.nodes.length, engine);

describe("developer panel", () => {
  it("is not there without the switch, even with a stored open panel", async () => {
    const page = await openPage({ query: "?site", storage: { ...named, "quillvane.devtools": "0", "quillvane.devtools.state": stored({ open: true }) } });
    await settled(page);
    assert.equal(await page.getByRole("dialog", { name: "Developer panel" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "DEV" }).count(), 0);
    await page.keyboard.press("Control+Shift+D");
    assert.equal(await page.getByRole("dialog", { name: "Developer panel" }).count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("adds synthetic notes to the graph, hides drawn layers and simulates an answer", async () => {
    const page = await openPage({ query: "?site", storage: { ...named, "quillvane.devtools": "1" } });
    await settled(page);
    const own = await notesDrawn(page);
    await page.keyboard.press("Control+Shift+D");
    const panel = page.getByRole("dialog", { name: "Developer panel" });
    await panel.waitFor();
    await screenshot(page, "dev-panel");
    const stress = panel.getByRole("region", { name: "Stress test" });
    assert.equal(await stress.getByRole("button", { name: "Apply" }).isDisabled(), true);
    await stress.getByRole("button", { name: "+1k" }).click();
    await page.waitForFunction(([s, n]) => document.querySelector(s).graphEngine.nodes.length === n, [engine, own + 1000]);
    await settled(page);
    // A lower count removes random synthetic notes.
    await stress.getByLabel("Synthetic notes").fill("400");
    await stress.getByLabel("Synthetic notes").press("Enter");
    await page.waitForFunction(([s, n]) => document.querySelector(s).graphEngine.nodes.length === n, [engine, own + 400]);
    await stress.getByText("Synthetic: 400 notes").waitFor();
    await settled(page);

    await panel.getByRole("button", { name: "Simulate ask" }).click();
    await page.waitForFunction(() => JSON.parse(document.querySelector(".graph-pane .graph").dataset.lit ?? "[]").length >= 3);
    await panel.getByRole("button", { name: "Clear ask" }).click();
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.lit === "[]");

    // Every layer hidden: nothing of the graph is drawn, and the choice is kept for the next start.
    // (The graph's own button is hidden here, so only the drawing counts.)
    await page.addStyleTag({ content: ".graph-settings-button { visibility: hidden; }" });
    assert.ok((await litPixels(page)) > 500, "the graph is drawn");
    await panel.getByRole("button", { name: "Hide all" }).click();
    // The drawing asks for its frame as it takes the layers, so that frame comes before the next.
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.layers === "");
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    // At most the pane's edge, a line of pixels down the side.
    const box = await page.locator(".graph-pane .graph-canvas").boundingBox();
    assert.ok((await litPixels(page)) <= Math.ceil(box.height), "nothing of the graph is drawn");
    const state = JSON.parse(await page.evaluate(() => localStorage.getItem("quillvane.devtools.state"))).state;
    assert.deepEqual(state.layers, { notes: false, links: false, labels: false, effects: false });
    assert.equal(state.synthetic, undefined);
    await panel.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: "DEV" }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
