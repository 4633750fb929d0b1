// The developer panel on the demo: only with the developer switch on; its stress graph grows the
// drawn graph, its layer switches stop drawing, and its simulated answer lights the graph; its
// sample notes, first run, simulated updates, feedback and design page reach the real views.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, litPixels, named, pages, row, screenshot, stored } from "./support.mjs";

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

  it("reads in the light theme", async () => {
    const page = await openPage({ query: "?site", storage: { ...named, "quillvane.devtools": "1" }, colorScheme: "light" });
    await settled(page);
    await page.keyboard.press("Control+Shift+D");
    await page.getByRole("dialog", { name: "Developer panel" }).waitFor();
    await screenshot(page, "dev-panel-light");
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
    // The drawing asks for its frame as it takes the layers (a frame that waits for the keyboard
    // to be still says so), so that frame comes before the next.
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.layers === "");
    await page.waitForFunction(() => document.querySelector(".graph-pane .graph").dataset.pending === "false");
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
  it("makes sample notes, shows onboarding, simulates updates, opens feedback and the design page", async () => {
    const page = await openPage({ query: "?site", storage: { ...named, "quillvane.devtools": "1", "quillvane.devtools.state": stored({ open: true }) } });
    const panel = page.getByRole("dialog", { name: "Developer panel" });
    await panel.waitFor();
    // The demo has no engine to ask, so the engine's section stays away.
    assert.equal(await panel.getByRole("region", { name: "Engine" }).count(), 0);

    // A month of daily notes: every one of the last 30 days has one, and a second run makes none.
    const notes = panel.getByRole("region", { name: "Notes" });
    await notes.getByRole("button", { name: "Make a month of daily notes" }).click();
    await notes.getByRole("status").filter({ hasText: /^Made \d+ daily notes?\.$/ }).waitFor();
    const days = await page.evaluate(() => {
      const paths = new Set(window.__quillvaneDemo.paths());
      const now = new Date();
      const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
      return Array.from({ length: 30 }, (_, i) => `Daily/${iso(new Date(now.getFullYear(), now.getMonth(), now.getDate() - i))}.md`).filter((p) => paths.has(p)).length;
    });
    assert.equal(days, 30);
    const daily = await page.evaluate(() => window.__quillvaneDemo.read("Daily/2026-11-20.md"));
    assert.match(daily, /mood: \w+\nfocus: \d\nexercise: (true|false)\n/);
    assert.match(daily, /Yesterday: \[\[Daily\/2026-11-19\]\]/);
    await notes.getByRole("button", { name: "Make a month of daily notes" }).click();
    await notes.getByRole("status").filter({ hasText: "Made 0 daily notes." }).waitFor();

    // The embed tree opens without hanging on its loop: the boxes nest to their depth and stop.
    await notes.getByRole("button", { name: "Make an embed tree" }).click();
    await notes.getByRole("status").filter({ hasText: "Made Embed tree 100000/Node 1.md and the notes it embeds." }).waitFor();
    await panel.getByRole("button", { name: "Close" }).click();
    await row(page, "Embed tree 100000").click();
    await row(page, "Node 1").click();
    const editor = editorOf(page);
    await editor.locator(".cm-embed.ready", { hasText: "Level 3 of the embed tree." }).first().waitFor();
    await row(page, "Embed loop").click();
    const loop = editor.locator(".cm-embed.ready", { hasText: "This note embeds itself" });
    await loop.waitFor();
    // Nested to the depth limit, then a plain link.
    assert.equal((await loop.innerText()).split("This note embeds itself").length - 1, 3);
    await page.keyboard.press("Control+Shift+D");
    await panel.waitFor();

    // First run: onboarding shows over the window.
    await panel.getByRole("region", { name: "First run" }).getByRole("button", { name: "Show onboarding" }).click();
    await page.getByRole("dialog", { name: "Welcome to Quillvane" }).waitFor();
    await page.reload();
    await panel.waitFor();

    // A simulated update fills the title bar's button, and Clear takes it away.
    const updates = panel.getByRole("region", { name: "Updates" });
    await updates.getByRole("button", { name: "Simulate update available" }).click();
    await page.getByRole("button", { name: "Restart into Quillvane 9.9.9" }).waitFor();
    await updates.getByRole("button", { name: "Clear" }).click();
    await page.getByRole("button", { name: "Restart into Quillvane 9.9.9" }).waitFor({ state: "detached" });
    assert.equal(await updates.getByRole("button", { name: "Clear" }).count(), 0);
    await updates.getByRole("button", { name: "Reset last-seen version" }).click();
    await updates.getByText("Last seen: none. Clicking a simulated Update just clears it.").waitFor();
    await updates.getByRole("button", { name: "Show What's new" }).click();
    await page.getByRole("dialog", { name: "What's new" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "What's new" }).waitFor({ state: "detached" });

    // Feedback runs dry outside the application.
    const feedback = panel.getByRole("region", { name: "Feedback" });
    assert.equal(await feedback.getByRole("checkbox", { name: "Dry run: log feedback instead of filing an issue" }).isChecked(), true);
    await feedback.getByRole("button", { name: "Open feedback" }).click();
    await page.getByRole("dialog", { name: "Send feedback" }).waitFor();
    await page.keyboard.press("Escape");

    // The design page: a column per theme, each in its own theme's colours.
    await panel.getByRole("region", { name: "Design" }).getByRole("button", { name: "Tokens and components" }).click();
    const design = page.getByRole("dialog", { name: "Tokens and components" });
    await design.waitFor();
    const tokens = design.getByRole("group", { name: "Tokens" });
    assert.deepEqual(await tokens.locator(".design-column h3").allTextContents(), ["Dark", "Light", "Human", "Cosmic", "Grove", "Aegean"]);
    const backgrounds = await tokens.locator(".design-column").evaluateAll((cols) => cols.map((c) => getComputedStyle(c).backgroundColor));
    assert.equal(new Set(backgrounds).size, 6, "every theme has its own background");
    const groups = await tokens.locator(".design-column").first().locator("section h4").allTextContents();
    assert.deepEqual(groups, ["Neutrals", "Palette", "Note types", "Surfaces, lines and text", "Controls", "Type scale", "Space", "Radius", "Shadows and blur", "Layers", "Other"]);
    await screenshot(page, "dev-design-page");
    // The sample dialog takes the page's place, and closing it brings the page back.
    await design.getByRole("button", { name: "Try a dialog" }).click();
    await page.getByRole("dialog", { name: "A sample dialog" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "A sample dialog" }).waitFor({ state: "detached" });
    await design.waitFor();
    await design.getByRole("button", { name: "Close" }).first().click();
    await design.waitFor({ state: "detached" });
    await panel.evaluate((p) => (p.scrollTop = p.scrollHeight));
    await screenshot(page, "dev-panel-more");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
