// The memory graph under load, in headless Chromium (WebGL 2 on SwiftShader) on the demo back end
// with a generated cortex: the layout worker's update intervals (each an upper bound of one slice)
// and its slices as the worker times them, the time from the layout request to the settled
// layout, the first drawn frame after the page asked for the graph, frame times while panning and
// zooming, and the page's JS heap with the graph open.
// Run: npm run build && npm run bench:graph [-- notes]
import { launch, named, serve } from "../tests/browser/support.mjs";
import { panAndZoom } from "./gesture.mjs";

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const server = await serve();
const browser = await launch();
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];

for (const n of sizes.length ? sizes : [2000, 10000]) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.addInitScript((items) => Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v)), named);
  await context.addInitScript(() => {
    const W = window.Worker;
    const seen = (window.__layout = { posted: [], updates: [] });
    // The first frame drawn after the graph arrived (the drawing marks each frame it draws).
    new MutationObserver((list) => {
      for (const m of list) {
        const g = m.target;
        if (!g.classList?.contains("graph")) continue;
        if (m.attributeName === "data-settled" && seen.given === undefined) seen.given = performance.now();
        if (m.attributeName === "data-frames" && seen.given !== undefined && seen.firstFrame === undefined) seen.firstFrame = performance.now();
      }
    }).observe(document, { attributes: true, attributeFilter: ["data-settled", "data-frames"], subtree: true });
    // The worker itself times each slice, from its start to the update posted with its positions
    // (those copied out included), and says so on a channel of its own: it runs the real worker
    // module under a few wrapped calls.
    seen.slices = [];
    new BroadcastChannel("bench-slices").onmessage = (e) => seen.slices.push(e.data);
    const timing = (url) => `
      const ch = new BroadcastChannel("bench-slices");
      let began = 0;
      // A slice starts when the worker's message to itself, its way of yielding, arrives (or
      // its timer fires, as an older worker yielded).
      const later = self.setTimeout.bind(self);
      self.setTimeout = (f, ms) => later(() => ((began = performance.now()), f()), ms);
      const port = Object.getOwnPropertyDescriptor(MessagePort.prototype, "onmessage");
      Object.defineProperty(MessagePort.prototype, "onmessage", { ...port, set(f) { port.set.call(this, (e) => ((began = performance.now()), f(e))); } });
      const post = self.postMessage.bind(self);
      self.postMessage = (m, t) => (ch.postMessage(performance.now() - began), post(m, t));
      const early = [];
      self.onmessage = (e) => early.push(e);
      await import(${JSON.stringify(url)});
      const handle = self.onmessage;
      self.onmessage = (e) => ((began = performance.now()), handle(e));
      early.forEach((e) => self.onmessage(e));`;
    window.Worker = class extends W {
      constructor(url, options) {
        super(URL.createObjectURL(new Blob([timing(new URL(url, location.href).href)], { type: "text/javascript" })), { ...options, type: "module" });
        this.addEventListener("message", (e) => seen.updates.push({ at: performance.now(), done: e.data.done }));
      }
      postMessage(...a) {
        seen.posted.push(performance.now());
        return super.postMessage(...a);
      }
    };
  });
  const page = await context.newPage();
  await page.goto(`${server.url}?site&nodes=${n}`);
  await page.waitForFunction(() => document.querySelector(".graph-pane .graph")?.dataset.settled === "true", null, { timeout: 120_000 });
  const layout = await page.evaluate(() => window.__layout);
  const gaps = layout.updates.map((u, i) => u.at - (i ? layout.updates[i - 1].at : layout.posted[0]));
  const settle = layout.updates.at(-1).at - layout.posted[0];
  // The first slice also builds the simulation and finds the groups.
  const slices = layout.slices.slice(1);
  const graph = await page.evaluate(() => {
    const nodes = document.querySelector(".graph-pane .graph-wrap").graphEngine;
    return { notes: nodes.nodes.length, links: nodes.links.length / 2 };
  });
  const heap = await (await context.newCDPSession(page)).send("Runtime.getHeapUsage");

  // Pan and zoom for about two seconds, counting the frames the page draws.
  const box = await page.locator(".graph-pane .graph-canvas").boundingBox();
  const ft = (await panAndZoom(page, box)).frameTimes;
  console.log(
    `${graph.notes} notes, ${graph.links} links: the first layout update ${gaps[0].toFixed(0)} ms after the request; ${layout.updates.length} layout updates, interval p50 ${pct(gaps, 50).toFixed(1)} ms, p95 ${pct(gaps, 95).toFixed(1)} ms, max ${Math.max(...gaps).toFixed(1)} ms; ` +
      `worker slices: the first ${layout.slices[0]?.toFixed(1)} ms (with the set-up), then p50 ${pct(slices, 50).toFixed(1)} ms, p95 ${pct(slices, 95).toFixed(1)} ms, max ${Math.max(...slices).toFixed(1)} ms, ${slices.filter((x) => x > 30).length} of ${slices.length} over 30 ms; ` +
      `settled ${(settle / 1000).toFixed(2)} s after the request; first graph frame ${layout.firstFrame?.toFixed(0)} ms after navigation (graph given at ${layout.given?.toFixed(0)} ms); ` +
      `frames while panning/zooming: ${ft.length}, p50 ${pct(ft, 50).toFixed(1)} ms, p95 ${pct(ft, 95).toFixed(1)} ms; ` +
      `JS heap ${(heap.usedSize / 1048576).toFixed(1)} MiB`,
  );
  await context.close();
}
await browser.close();
server.close();
