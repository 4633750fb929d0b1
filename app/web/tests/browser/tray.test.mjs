// The tray program's pages (menu, overlay pill, quick note) in a real browser, on the stand-in
// tray (src/tray/fakeTray.ts): the test sets it up before the page loads (window.__traySetup),
// acts as the rest of the world through window.__tray, and reads the calls the page made.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, NOW, screenshot, serve } from "./support.mjs";

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

const SIZES = { menu: { width: 280, height: 300 }, pill: { width: 196, height: 40 }, quick: { width: 600, height: 640 } };

// A tray page at its window's size; `setup` starts the stand-in tray in another state.
async function openTray(name, { setup = {}, colorScheme = "dark", deviceScaleFactor = 1, platform, reducedMotion = "reduce" } = {}) {
  const context = await browser.newContext({ viewport: SIZES[name], reducedMotion, colorScheme, deviceScaleFactor });
  await context.clock.install({ time: NOW });
  await context.addInitScript(([s, p]) => {
    window.__traySetup = s;
    if (p) Object.defineProperty(navigator, "platform", { get: () => p });
  }, [setup, platform]);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${server.url}${name}.html`);
  await page.waitForSelector("#root > *");
  await page.evaluate(() => document.fonts.ready);
  page.errors = errors;
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__tray.calls.filter(([c]) => c === n).map(([, a]) => a), name);
const emit = (page, event, payload = null) => page.evaluate(([e, p]) => window.__tray.emit(e, p), [event, payload]);
// Runs the page's pending animation frames and timers up to `ms` later on the page's clock.
const later = (page, ms = 50) => page.clock.runFor(ms);

const STATUS = {
  name: "Quillvane",
  path: "/home/ann/projects/clients/northwind/research/Quillvane",
  agents: "Agents use this cortex",
  serving: "Running",
  sessions: "Claude Code ×2, codex",
  kind: "running",
  address: "localhost:41537",
  count: 3,
};

describe("tray menu", () => {
  it("shows the cortex and the server, follows the status, and fits its window to the panel", async () => {
    const page = await openTray("menu", { setup: { status: null } });
    await later(page);
    const header = page.locator(".tray-menu-cortex");
    assert.equal(await header.locator(".tray-menu-name").textContent(), "Quillvane");
    assert.equal(await page.locator(".tray-menu-rows").count(), 0);
    const first = (await calls(page, "menu_fit")).at(-1);
    await emit(page, "tray-status", { ...STATUS, agents: "Agents are off" });
    await later(page);
    assert.equal(await page.locator(".tray-menu-row dd").first().textContent(), "localhost:41537");
    assert.equal(await page.locator(".tray-menu-note").textContent(), "Agents are off");
    const grown = (await calls(page, "menu_fit")).at(-1);
    const box = await page.locator(".tray-menu").boundingBox();
    assert.deepEqual(grown, { width: Math.ceil(box.width), height: Math.ceil(box.height) });
    assert.ok(grown.height > first.height, `the window grows with the rows: ${first.height} → ${grown.height}`);
    // The server stopped: its state in faint words, the dot out, no tooltip; nobody connected.
    await emit(page, "tray-status", { ...STATUS, serving: "Not running", kind: "none", address: null, sessions: "None", count: 0 });
    await later(page);
    const server = page.locator(".tray-menu-row").first();
    assert.equal(await server.locator("dd").textContent(), "Not running");
    assert.equal(await server.locator("dd").getAttribute("class"), "faint");
    assert.equal(await server.getAttribute("title"), null);
    assert.equal(await server.locator(".tray-menu-dot.live").count(), 0);
    assert.equal(await page.locator(".tray-menu-row").nth(1).locator("dd.faint").textContent(), "None");
    assert.equal(await page.locator(".tray-menu-note").count(), 0);
    assert.deepEqual(page.errors, []);
  });

  it("moves among its four actions with the arrow keys, round the ends, and hides on Escape", async () => {
    const page = await openTray("menu", { setup: { status: STATUS } });
    await emit(page, "menu-open");
    await later(page);
    const focused = () => page.evaluate(() => document.activeElement?.querySelector(".tray-menu-label")?.textContent);
    assert.equal(await focused(), "Quick note");
    const seen = [];
    for (const key of ["ArrowUp", "ArrowUp", "ArrowDown", "ArrowDown", "ArrowDown"]) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    assert.deepEqual(seen, ["Quit Quillvane", "Show overlay", "Quit Quillvane", "Quick note", "Open Quillvane"]);
    // Enter presses the focused item; the overlay switch turns with the program's answer.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await later(page);
    const overlay = page.getByRole("menuitemcheckbox", { name: "Show overlay" });
    assert.equal(await overlay.getAttribute("aria-checked"), "false");
    await overlay.click();
    assert.equal(await overlay.getAttribute("aria-checked"), "true");
    assert.deepEqual(await calls(page, "tray_act"), [{ action: "overlay" }, { action: "overlay" }]);
    await page.keyboard.press("Escape");
    assert.equal((await calls(page, "menu_hide")).length, 1);
  });

  for (const scheme of ["dark", "light"]) {
    it(`looks right in ${scheme}`, async () => {
      const page = await openTray("menu", { colorScheme: scheme, setup: { status: { ...STATUS, agents: "Agents use another cortex: Work" } } });
      await later(page);
      await page.locator(".tray-menu-item").nth(2).hover();
      await screenshot(page, `tray-menu-${scheme}`, { keepPointer: true });
      // The long path keeps its end: the cortex's own folder is in view.
      const path = page.locator(".tray-menu-path");
      assert.ok(await path.evaluate((e) => e.scrollWidth > e.clientWidth), "the path is cut");
      assert.equal(await page.locator(".tray-menu-cortex").getAttribute("title"), STATUS.path);
    });
  }
});

describe("tray pill", () => {
  for (const [ratio, size] of [[1, { width: 196, height: 40 }], [1.25, { width: 245, height: 50 }], [1.5, { width: 294, height: 60 }]]) {
    it(`asks once for its size in physical pixels at a ratio of ${ratio}`, async () => {
      const page = await openTray("pill", { deviceScaleFactor: ratio });
      await later(page);
      assert.deepEqual(await calls(page, "pill_fit"), [size]);
    });
  }

  it("grows under the pointer, shows the keys by the platform, and opens the quick note", async () => {
    const page = await openTray("pill", { platform: "MacIntel" });
    const pill = page.locator(".pill");
    assert.deepEqual(await pill.evaluate((e) => [e.offsetWidth, e.offsetHeight]), [44, 8]);
    assert.deepEqual(await page.locator(".pill-keys kbd").allTextContents(), ["⌃", "⌥", "N"]);
    await page.mouse.move(10, 20);
    assert.deepEqual(await pill.evaluate((e) => [e.offsetWidth, e.offsetHeight]), [188, 32]);
    await pill.click();
    assert.equal((await calls(page, "pill_open")).length, 1);
  });

  for (const scheme of ["dark", "light"]) {
    it(`looks right in ${scheme}, at rest and grown`, async () => {
      const page = await openTray("pill", { colorScheme: scheme });
      await page.mouse.move(10, 20);
      await screenshot(page, `tray-pill-${scheme}`, { keepPointer: true });
      assert.deepEqual(await page.locator(".pill-keys kbd").allTextContents(), ["Ctrl", "Alt", "N"]);
    });
  }
});

describe("tray pages", () => {
  it("follow the desktop window's theme, and their security policy stops inline script", async () => {
    const theme = { name: "Mine", base: "light", accent: "#ff0000", roundness: 2, vars: { "gray-0": "#fafafa", "bad;": "x" } };
    const page = await openTray("menu", { setup: { theme } });
    await later(page);
    const root = () => page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.look, getComputedStyle(document.documentElement).getPropertyValue("--accent").trim()]);
    assert.deepEqual(await root(), ["light", "followed", "#ff0000"]);
    await emit(page, "tray-theme", null);
    assert.deepEqual((await root()).slice(0, 2), ["dark", "dark"]);
    assert.equal(await page.evaluate(() => localStorage.getItem("quillvane.theme.followed")), "null");
    const ran = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__inline = true";
      document.body.append(s);
      await new Promise((r) => setTimeout(r, 0));
      return window.__inline === true;
    });
    assert.equal(ran, false);
  });
});
