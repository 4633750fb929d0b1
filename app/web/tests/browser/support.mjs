// What the browser tests share: the built page served on 127.0.0.1, Debian's Chromium driven by
// playwright-core, a fixed clock, reduced motion and the window's 1280x820 size, and screenshots
// kept in build/test-artefacts/web and compared with the kept reference within a small tolerance.
import { createServer } from "node:http";
import { mkdirSync, readFileSync, existsSync, writeFileSync } from "node:fs";
import { extname, join, resolve } from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const dist = process.env.WEB_DIST ?? resolve(here, "../../dist");
export const artifacts = resolve(here, "../../../../build/test-artefacts/web");
const references = resolve(here, "screenshots");
export const NOW = new Date("2026-12-01T10:00:00Z");

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml" };

export function serve() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

// Playwright gives every launch a fresh profile folder of its own (it refuses --user-data-dir).
export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--font-render-hinting=none", "--force-color-profile=srgb",
    ],
  });
}

// A fresh page at the window's size; `storage` is put into local storage before the page loads,
// `init` ([function, argument]) runs first in every document (a stand-in application, for example).
export async function open(browser, url, { storage = {}, init, query = "", colorScheme = "dark" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, reducedMotion: "reduce", colorScheme, deviceScaleFactor: 1 });
  await context.clock.setFixedTime(NOW);
  await context.addInitScript((items) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
  }, storage);
  if (init) await context.addInitScript(...init);
  // The page reports a ResizeObserver callback that resized what it watches as an error event
  // of its window, not as an uncaught exception: passed on, it is a page error like the others.
  await context.addInitScript(() =>
    addEventListener("error", (e) => e.message?.startsWith("ResizeObserver loop") && console.error(`page error: ${e.message}`)),
  );
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && m.text().startsWith("page error: ") && errors.push(m.text()));
  await page.goto(url + query);
  await page.waitForSelector(".app");
  await page.evaluate(() => document.fonts.ready);
  page.errors = errors;
  return page;
}

// For one test file: the pages served and Chromium started before its tests, both closed after
// them; gives the two once they are there.
export function session() {
  const s = {};
  before(async () => {
    s.server = await serve();
    s.browser = await launch();
  });
  after(async () => {
    await s.browser?.close();
    s.server?.close();
  });
  return s;
}

// `open` bound to one test file's session.
export function pages() {
  const s = session();
  return (options) => open(s.browser, s.server.url, options);
}

export const stored = (state) => JSON.stringify({ state, version: 0 });
export const named = { "quillvane.whatsNew.lastSeen": stored({ version: "0.9.1" }) };

// Saves a screenshot as an artefact and compares it with the kept reference: at most 0.5 % of
// the pixels may differ (fonts and anti-aliasing move a little between machines). A missing
// reference is written from this run. The pointer first moves to a corner, unless `keepPointer`
// is set (a popup that the pointer holds open). A memory graph's drawing is hidden (what lies over
// it still shows) unless `graph` is set: where its notes come to rest depends on when the
// cortex's changes reach it, which only the graph's own tests hold still.
export async function screenshot(page, name, { keepPointer = false, graph = false } = {}) {
  mkdirSync(artifacts, { recursive: true });
  if (!keepPointer) await page.mouse.move(0, 819);
  if (graph) {
    // The graph is shown at rest: its layout settled and drawn.
    await page.waitForFunction(() => [...document.querySelectorAll(".graph")].every((g) => g.dataset.settled !== "false"), null, { timeout: 60_000 });
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  }
  await page.waitForTimeout(50);
  const png = await page.screenshot(graph ? {} : { style: ".graph-wrap .graph { visibility: hidden !important; }" });
  const file = join(artifacts, `${name}.png`);
  writeFileSync(file, png);
  const ref = join(references, `${name}.png`);
  if (!existsSync(ref) || process.env.UPDATE_SCREENSHOTS) {
    mkdirSync(references, { recursive: true });
    writeFileSync(ref, png);
    return 0;
  }
  const diff = await pixelsOff(page, png, readFileSync(ref));
  if (diff > 0.005) throw new Error(`${name}.png differs from its reference in ${(diff * 100).toFixed(2)} % of the pixels (see ${file})`);
  return diff;
}

// Runs `measure` in the page over PNG pictures (Buffers), each given as { width, height, data }
// with its RGBA bytes in data; gives what it returns.
function measurePictures(page, pngs, measure) {
  const pictures = JSON.stringify(pngs.map((png) => png.toString("base64")));
  return page.evaluate(`(async () => {
    const decode = async (b64) => {
      const img = new Image();
      await new Promise((ok) => ((img.onload = ok), (img.src = "data:image/png;base64," + b64)));
      const c = new OffscreenCanvas(img.width, img.height);
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return { width: img.width, height: img.height, data: g.getImageData(0, 0, img.width, img.height).data };
    };
    return (${measure})(await Promise.all(${pictures}.map(decode)));
  })()`);
}

// The part of the pixels that differ between two PNG pictures of one size (1 when the sizes
// differ): a pixel differs when its channels differ by more than 48 together.
export function pixelsOff(page, a, b) {
  return measurePictures(page, [a, b], ([x, y]) => {
    if (x.width !== y.width || x.height !== y.height) return 1;
    const [p, q] = [x.data, y.data];
    let off = 0;
    for (let i = 0; i < p.length; i += 4) {
      if (Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]) > 48) off++;
    }
    return off / (p.length / 4);
  });
}

// --- The memory graph ------------------------------------------------------------------------

// How many pixels of the drawn graph (as the screen shows it) differ from its background (its
// commonest colour): the drawing is not blank.
export async function litPixels(page, scope = ".graph-pane") {
  const png = await page.locator(`${scope} .graph-canvas`).first().screenshot();
  return measurePictures(page, [png], ([{ data: d }]) => {
    // The background is the commonest colour.
    const seen = new Map();
    let bg = 0;
    for (let i = 0; i < d.length; i += 4) {
      const c = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
      const k = (seen.get(c) ?? 0) + 1;
      seen.set(c, k);
      if (k > (seen.get(bg) ?? 0)) bg = c;
    }
    const [r, gr, b] = [bg >> 16, (bg >> 8) & 255, bg & 255];
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - r) + Math.abs(d[i + 1] - gr) + Math.abs(d[i + 2] - b) > 24) n++;
    return n;
  });
}

// The mean of a PNG picture's channels (0..255): how bright it is as a whole.
export function brightness(page, png) {
  return measurePictures(page, [png], ([{ data: d }]) => {
    let sum = 0;
    for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
    return sum / (3 * (d.length / 4));
  });
}

// --- The demo cortex from a test -------------------------------------------------------------------

export const explorer = (page) => page.getByRole("region", { name: "Explorer" });
export const row = (page, name) => explorer(page).getByRole("treeitem", { name, exact: true });
// The note editor of the tab in view.
export const editorOf = (page) => page.locator(".tab-view:not([hidden]) .note-editor");
// The demo's files, read and written as another program (an agent) would; `announce` false leaves
// the change unsaid.
export const onDisk = (page, path) => page.evaluate((p) => window.__quillvaneDemo.read(p), path);
export const writeOutside = (page, path, text, announce = true) => page.evaluate(([p, t, a]) => window.__quillvaneDemo.write(p, t, a), [path, text, announce]);
