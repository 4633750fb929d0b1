// Where the memory graph's time goes, in headless Chromium on the demo back end with a generated
// cortex: a CPU profile of the page's main thread while it lays out and while it pans and zooms,
// each reduced to the functions that took the most time themselves, plus the frames' count of
// GPU draw calls. Build the page unminified for readable names:
//   npx vite build --minify false --outDir /tmp/<you>/dist && WEB_DIST=/tmp/<you>/dist node bench/graph-profile.mjs 10000
import { launch, named, serve } from "../tests/browser/support.mjs";
import { panAndZoom } from "./gesture.mjs";

const n = Number(process.argv[2] ?? 10000);
const server = await serve();
const browser = await launch();
const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
await context.addInitScript((items) => Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v)), named);
const page = await context.newPage();
const cdp = await context.newCDPSession(page);

const top = (profile, count = 18) => {
  const byId = new Map(profile.nodes.map((x) => [x.id, x]));
  const self = new Map();
  profile.samples.forEach((s, i) => {
    const f = byId.get(s).callFrame;
    const k = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(k, (self.get(k) ?? 0) + profile.timeDeltas[i]);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count).map(([k, t]) => `${(t / 1000).toFixed(0).padStart(7)} ms ${((100 * t) / total).toFixed(1).padStart(5)} %  ${k}`).join("\n");
};

await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
await cdp.send("Profiler.start");
const t0 = Date.now();
await page.goto(`${server.url}?site&nodes=${n}`);
await page.waitForFunction(() => document.querySelector(".graph-pane .graph")?.dataset.settled === "true", null, { timeout: 300_000, polling: 100 });
console.log(`settled after ${((Date.now() - t0) / 1000).toFixed(1)} s; main thread while loading and laying out:`);
console.log(top((await cdp.send("Profiler.stop")).profile));

const box = await page.locator(".graph-pane .graph-canvas").boundingBox();
const { frameTimes, result: pan } = await panAndZoom(page, box, async (gesture) => {
  await cdp.send("Profiler.start");
  await gesture();
  return (await cdp.send("Profiler.stop")).profile;
});
const ft = frameTimes.sort((a, b) => a - b);
console.log(`panning and zooming: ${ft.length} frames, p50 ${ft[ft.length >> 1].toFixed(1)} ms, p95 ${ft[Math.floor(ft.length * 0.95)].toFixed(1)} ms; main thread:`);
console.log(top(pan));
await context.close();
await browser.close();
server.close();
