// The front-end's start: the production bundle's size and, over several cold loads of the built
// page on the demo back end, the first paint and the time until the shell is drawn.
// Run: npm run build && npm run bench:paint
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { dist, launch, named, serve } from "../tests/browser/support.mjs";

const files = [];
const walk = (dir) => readdirSync(dir).forEach((f) => (statSync(join(dir, f)).isDirectory() ? walk(join(dir, f)) : files.push(join(dir, f))));
walk(dist);
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
const code = files.filter((f) => /\.(js|css|html)$/.test(f));
const fonts = files.filter((f) => f.endsWith(".woff2"));
const sum = (list, f = (x) => statSync(x).size) => list.reduce((a, x) => a + f(x), 0);
console.log(`bundle: scripts, styles and page ${kb(sum(code))} (${kb(sum(code, (x) => gzipSync(readFileSync(x)).length))} gzipped), fonts ${kb(sum(fonts))} in ${fonts.length} files`);

const server = await serve();
const browser = await launch();
const runs = [];
for (let i = 0; i < 7; i++) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.addInitScript((items) => Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v)), named);
  const page = await context.newPage();
  await page.goto(server.url + "?site");
  await page.waitForSelector(".pane-head");
  const t = await page.evaluate(() => ({
    fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime,
    shell: performance.now(),
  }));
  runs.push(t);
  await context.close();
}
await browser.close();
server.close();
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fcp = runs.map((r) => r.fcp).filter((x) => x !== undefined);
console.log(`first contentful paint: median ${median(fcp).toFixed(0)} ms, worst ${Math.max(...fcp).toFixed(0)} ms over ${fcp.length} loads`);
console.log(`shell drawn (panes in place): median ${median(runs.map((r) => r.shell)).toFixed(0)} ms`);
