// The overlays (Settings, the palette, the quick switcher, the cortex picker) in a real browser on
// the demo back end: one at a time, the focus kept inside, the workspace's shortcuts inert behind
// them, one Escape to close, the focus back where it was.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, row, screenshot } from "./support.mjs";

const openPage = pages();

const write = (page, path, text) => page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t, true), [path, text]);
const dialogs = (page) => page.locator('[role="dialog"]').evaluateAll((ds) => ds.map((d) => d.getAttribute("aria-label")));
const focusedIn = (page) => page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute("aria-label") ?? document.activeElement?.className ?? "");
const graphShown = (page) => page.evaluate(() => !!document.querySelector(".graph-pane"));

const OVERLAYS = [
  { name: "Command palette", keys: "Control+p" },
  { name: "Quick switcher", keys: "Control+o" },
  { name: "Settings", keys: "Control+," },
  { name: "Cortexes and agents", keys: "Control+Shift+O" },
];

describe("overlays", () => {
  it("shows one at a time, keeps the focus and the shortcuts, closes with one Escape and gives the focus back", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "Focus.md", "# Focus\n\nWhere the cursor was.\n");
    await row(page, "Focus").click();
    await editorOf(page).locator(".cm-content").getByText("Where the cursor was.").click();
    assert.match(await focusedIn(page), /cm-content/);
    const graph = await graphShown(page);

    for (const first of OVERLAYS) {
      for (const second of OVERLAYS) {
        if (first === second) continue;
        const step = `${first.name}, then ${second.name}`;
        await page.keyboard.press(first.keys);
        await page.getByRole("dialog", { name: first.name }).waitFor();
        // A typed query and a workspace shortcut behind the overlay change nothing outside it.
        if (first.name !== "Cortexes and agents" && first.name !== "Settings") await page.keyboard.type("abc");
        await page.keyboard.press("Control+g");
        assert.equal(await graphShown(page), graph, step);
        await page.keyboard.press(second.keys);
        await page.getByRole("dialog", { name: second.name }).waitFor();
        await page.getByRole("dialog", { name: first.name }).waitFor({ state: "detached" });
        assert.deepEqual(await dialogs(page), [second.name], step);
        assert.equal(await focusedIn(page), second.name, step);
        if (first.name === "Command palette" && second.name === "Settings") await screenshot(page, "overlay-settings-replaces-palette");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog", { name: second.name }).waitFor({ state: "detached" });
        assert.deepEqual(await dialogs(page), [], step);
        assert.match(await focusedIn(page), /cm-content/, step);
      }
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("holds for the dialogs opened from the palette too: What's new and the template pickers", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "Focus.md", "# Focus\n\nWhere the cursor was.\n");
    await row(page, "Focus").click();
    await editorOf(page).locator(".cm-content").getByText("Where the cursor was.").click();
    const graph = await graphShown(page);
    for (const [command, name] of [["What's new", "What's new"], ["New note from template", "New note from template"], ["Insert template", "Insert template"]]) {
      await page.keyboard.press("Control+p");
      await page.getByRole("dialog", { name: "Command palette" }).waitFor();
      await page.keyboard.type(command);
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name });
      await dialog.waitFor();
      assert.deepEqual(await dialogs(page), [name], command);
      assert.equal(await focusedIn(page), name, command);
      await page.keyboard.press("Control+g");
      assert.equal(await graphShown(page), graph, command);
      // Another overlay replaces it; closing that one gives the focus back to the text.
      await page.keyboard.press("Control+o");
      await page.getByRole("dialog", { name: "Quick switcher" }).waitFor();
      assert.deepEqual(await dialogs(page), ["Quick switcher"], command);
      await page.keyboard.press("Escape");
      assert.deepEqual(await dialogs(page), [], command);
      assert.match(await focusedIn(page), /cm-content/, command);
      // And it closes with one Escape of its own.
      await page.keyboard.press("Control+p");
      await page.keyboard.type(command);
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.match(await focusedIn(page), /cm-content/, command);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("takes the focus back when the page behind focuses itself, and still closes with one Escape", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "Focus.md", "# Focus\n\nText.\n");
    await row(page, "Focus").click();
    await editorOf(page).locator(".cm-content").getByText("Text.").click();
    for (const o of OVERLAYS) {
      await page.keyboard.press(o.keys);
      const dialog = page.getByRole("dialog", { name: o.name });
      await dialog.waitFor();
      // As a chat box does when an answer arrives.
      await page.evaluate(() => document.querySelector(".tab-view:not([hidden]) .cm-content").focus());
      assert.equal(await focusedIn(page), o.name, o.name);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.match(await focusedIn(page), /cm-content/, o.name);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("Settings after an answer", () => {
  it("closes with one Escape after an answer, opened by its keys, by the model badge or while the answer is written", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const ai = page.getByRole("region", { name: "AI" });
    const box = ai.getByRole("textbox", { name: "Ask your memory" });
    const answered = async (question) => {
      await box.fill(question);
      await box.press("Enter");
    };
    await answered("Atlas launch plan");
    await ai.locator(".turn-actions").waitFor();
    const settings = page.getByRole("dialog", { name: "Settings" });
    const ways = [
      ["its keys", () => page.keyboard.press("Control+,")],
      ["the model badge", () => ai.locator(".model-badge").click()],
      [
        "its keys while an answer is written",
        async () => {
          await answered("What did we decide about themes?");
          await page.keyboard.press("Control+,");
          await settings.waitFor();
          // The answer ends behind the open overlay.
          await ai.locator(".turn").nth(1).locator(".turn-actions").waitFor();
        },
      ],
    ];
    for (const [way, open] of ways) {
      await open();
      await settings.waitFor();
      assert.equal(await focusedIn(page), "Settings", way);
      await page.keyboard.press("Escape");
      await settings.waitFor({ state: "detached", timeout: 2000 });
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("quick switcher ranking", () => {
  it("puts the note whose file name is the query first, so Enter opens it", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "readmes/codemirror-lang-vue.md", "# @codemirror/lang-vue: Vue in the editor view\n\nVue support.\n");
    await write(page, "readmes/codemirror-view.md", "# @codemirror/view [![NPM version](https://img.shields.io/npm/v/@codemirror/view.svg)](https://www.npmjs.com/package/@codemirror/view)\n\nThe view.\n");
    await page.keyboard.press("Control+o");
    const switcher = page.getByRole("dialog", { name: "Quick switcher" });
    await switcher.waitFor();
    await page.keyboard.type("codemirror-view");
    await switcher.getByRole("option").first().filter({ hasText: "@codemirror/view NPM version" }).waitFor();
    await screenshot(page, "switcher-exact-file-name");
    await page.keyboard.press("Enter");
    await switcher.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "codemirror-view");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens the best match of the whole query on an Enter typed before the list caught up", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "readmes/codemirror-lang-vue.md", "# @codemirror/lang-vue\n\nVue support.\n");
    await write(page, "readmes/codemirror-view.md", "# @codemirror/view\n\nThe view.\n");
    // The ranking worker starts late, as on a busy machine: the keys arrive before any ranking.
    await page.route(/noteRanking\.worker/, async (route) => {
      await new Promise((ok) => setTimeout(ok, 1500));
      await route.continue();
    });
    await page.keyboard.press("Control+o");
    const switcher = page.getByRole("dialog", { name: "Quick switcher" });
    await switcher.waitFor();
    await page.keyboard.type("codemirror-view", { delay: 0 });
    assert.equal(await switcher.getByRole("option").count(), 0);
    await page.keyboard.press("Enter");
    await switcher.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "codemirror-view");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws the list for the query in the field, not for one the person has typed over", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "readmes/codemirror-view.md", "# @codemirror/view\n\nThe view.\n");
    // The ranking worker starts late: the empty query's ranking comes back after the keys.
    await page.route(/noteRanking\.worker/, async (route) => {
      await new Promise((ok) => setTimeout(ok, 1500));
      await route.continue();
    });
    await page.evaluate(() => {
      window.__listedFor = [];
      new MutationObserver(() => {
        const q = document.querySelector('[role="dialog"][aria-label="Quick switcher"] [role="listbox"]')?.dataset.query;
        if (q !== undefined && q !== window.__listedFor.at(-1)) window.__listedFor.push(q);
      }).observe(document.body, { attributes: true, attributeFilter: ["data-query"], childList: true, subtree: true });
    });
    await page.keyboard.press("Control+o");
    const switcher = page.getByRole("dialog", { name: "Quick switcher" });
    await switcher.waitFor();
    await page.keyboard.type("codemirror-view", { delay: 0 });
    await switcher.locator('[role="listbox"][data-query="codemirror-view"]').waitFor();
    assert.ok((await switcher.getByRole("option").first().textContent()).startsWith("@codemirror/view"));
    assert.deepEqual(await page.evaluate(() => window.__listedFor), ["codemirror-view"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("offers to create a note only when no note has the query as its whole title or file name", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "readmes/codemirror-view.md", "# @codemirror/view\n\nThe view.\n");
    await write(page, "Garden plan.md", "# Garden plan\n\nBeans.\n");
    const cases = [
      { query: "codemirror-view", first: "@codemirror/view", create: false },
      { query: "CodeMirror-View", first: "@codemirror/view", create: false },
      { query: "@codemirror/view", first: "@codemirror/view", create: false },
      { query: "garden PLAN", first: "Garden plan", create: false },
      { query: "codemirror-vie", first: "@codemirror/view", create: true },
      { query: "garden plans", first: null, create: true },
    ];
    for (const c of cases) {
      await page.keyboard.press("Control+o");
      const switcher = page.getByRole("dialog", { name: "Quick switcher" });
      await switcher.waitFor();
      await page.keyboard.type(c.query);
      const options = switcher.getByRole("option");
      // The list is ranked after the key: wait until it is this query's (the list of a shorter
      // query typed on the way can start with the same note, with no offer to create).
      await switcher.locator(`[role="listbox"][data-query="${c.query}"]`).waitFor();
      const texts = await options.allTextContents();
      if (c.first) assert.ok(texts[0].startsWith(c.first), `${c.query}: ${JSON.stringify(texts)}`);
      if (c.create) assert.equal(texts.at(-1), `Create “${c.query}”`);
      assert.equal(texts.some((t) => t.startsWith("Create “")), c.create, `${c.query}: ${JSON.stringify(texts)}`);
      if (c.query === "codemirror-view") await screenshot(page, "switcher-exact-no-create");
      await page.keyboard.press("Escape");
      await switcher.waitFor({ state: "detached" });
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("tooltips", () => {
  it("shows none for the focus a closed overlay hands back, and goes when the pointer moves off", async () => {
    const page = await openPage({ query: "?site", storage: named });
    const tip = page.getByRole("tooltip");
    const frames = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    const cortex = page.locator(".cortex-btn");
    const toggle = page.getByRole("button", { name: "Hide the sidebar" });
    // Ways to open the cortex picker, and the element that has the focus again once Escape closed it.
    const OPENERS = [
      { name: "a click on the cortex button", back: cortex, open: () => cortex.click() },
      {
        name: "its keys, pressed on the sidebar button",
        back: toggle,
        open: async () => {
          await toggle.focus();
          await page.keyboard.press("Control+Shift+O");
        },
      },
    ];
    for (const o of OPENERS) {
      await o.open();
      const picker = page.getByRole("dialog", { name: "Cortexes and agents" });
      await picker.waitFor();
      await page.keyboard.press("Escape");
      await picker.waitFor({ state: "detached" });
      assert.equal(await o.back.evaluate((el) => el === document.activeElement), true, o.name);
      await frames();
      assert.equal(await tip.count(), 0, o.name);
    }
    // Focus the person moves with the keyboard still shows its tip.
    await page.keyboard.press("Shift+Tab");
    await tip.filter({ hasText: "Agents use Atlas" }).waitFor();
    // A tip goes as soon as the pointer moves onto something without one.
    await toggle.hover();
    await tip.filter({ hasText: "Hide the sidebar" }).waitFor();
    await page.mouse.move(640, 600, { steps: 4 });
    await frames();
    assert.equal(await tip.count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("goes when its element leaves the page while it shows", async () => {
    const page = await openPage({ query: "?site", storage: named });
    const tip = page.getByRole("tooltip");
    const frames = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    // The application's web view sends no event when the element under the pointer or with the
    // focus goes; Chromium sends a pointer move and a focus loss, which would hide the tip by
    // chance. Those are held back here, so only the element's leaving can hide it.
    await page.evaluate(() => {
      const gone = (e) => e.target instanceof Node && !e.target.isConnected;
      for (const type of ["pointerover", "focusout", "blur"]) {
        window.addEventListener(type, (e) => (type === "pointerover" ? window.__passing === false : gone(e)) && e.stopImmediatePropagation(), true);
      }
    });
    // A control with a tip that goes away by itself while its tip shows (a row redrawn, a notice
    // that ends), its tip shown by the pointer and by keyboard focus.
    const WAYS = [
      { name: "pointer", show: (el) => el.hover() },
      { name: "keyboard focus", show: (el) => page.keyboard.press("Shift").then(() => el.focus()) },
    ];
    for (const w of WAYS) {
      await page.evaluate(() => {
        const b = document.createElement("button");
        b.className = "passing-control";
        b.dataset.tip = "Goes away soon";
        b.textContent = "Passing";
        Object.assign(b.style, { position: "fixed", left: "600px", top: "400px", zIndex: 10 });
        document.body.append(b);
        window.__passing = true;
      });
      const control = page.locator(".passing-control");
      await w.show(control);
      await tip.filter({ hasText: "Goes away soon" }).waitFor();
      await control.evaluate((el) => {
        window.__passing = false;
        el.remove();
      });
      await frames();
      assert.equal(await tip.count(), 0, w.name);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
