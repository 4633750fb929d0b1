// The note editor on a 1 MB note: the time from the open command (a press on the note in the
// explorer) until the editor shows its text, and the latency of each typed key, from the key event
// to the next painted frame, at the start, the middle and the end of the note, in the live preview
// and in source mode. `--kb N` sets another size (a small note shows the floor); `--profile FILE`
// also writes a CPU profile of the typing (Chrome's format) and lists where the time went.
// Run: npm run build && npm run bench:editor
import { writeFileSync } from "node:fs";
import { launch, named, serve } from "../tests/browser/support.mjs";

const PATH = "Large note.md";
const arg = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const TARGET = Number(arg("--kb") ?? 1024) * 1024;
const OPENS = 3;
const profileTo = arg("--profile");

// A note as people write them, section after section: headings, prose with emphasis and links,
// lists and tasks, fenced code, tables, callouts, quotes and the odd formula.
function largeNote() {
  let seed = 11;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const WORDS = "the index keeps every note in step with its file while agents write and people read search ranks by words and meaning a link names another note by its title the preview hides marks away from the cursor".split(" ");
  const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(" ");
  const sentence = () => {
    const w = words(8 + Math.floor(rand() * 12)).split(" ");
    const at = Math.floor(rand() * (w.length - 2));
    const decorate = pick([(x) => `**${x}**`, (x) => `*${x}*`, (x) => `\`${x}\``, (x) => `[[${x} notes]]`, (x) => `[${x}](https://example.org/${x})`, (x) => x]);
    w[at] = decorate(w[at]);
    return w.join(" ").replace(/^./, (c) => c.toUpperCase()) + ".";
  };
  const paragraph = () => Array.from({ length: 3 + Math.floor(rand() * 4) }, sentence).join(" ");
  const parts = ["---\ntitle: Large note\ntags: [bench, editor]\nstatus: active\n---\n# Large note\n\n" + paragraph() + "\n"];
  let size = parts[0].length;
  for (let s = 1; size < TARGET; s++) {
    const block = [`## Section ${s}: ${words(3)}`, "", paragraph(), ""];
    block.push(`### Points of ${words(2)}`, "", ...Array.from({ length: 5 }, (_, i) => (i % 3 === 2 ? `  - ${sentence()}` : `- ${sentence()}`)), "");
    block.push(...Array.from({ length: 3 }, (_, i) => `- [${i === 0 ? "x" : " "}] ${words(6)}`), "");
    block.push(paragraph(), "");
    if (s % 2 === 0) block.push("```ts", `export function step${s}(notes: string[]): number {`, `  const seen = new Set<string>();`, `  for (const n of notes) if (n.includes("${pick(WORDS)}")) seen.add(n);`, "  return seen.size;", "}", "```", "");
    if (s % 3 === 0) block.push("| Name | Count | Note |", "| --- | ---: | --- |", ...Array.from({ length: 4 }, (_, i) => `| ${pick(WORDS)} | ${i * s} | ${words(4)} |`), "");
    if (s % 4 === 0) block.push(`> [!${pick(["note", "tip", "warning"])}] ${words(3)}`, `> ${sentence()}`, `> ${sentence()}`, "");
    if (s % 5 === 0) block.push(`> ${sentence()}`, "", `The cost grows as $O(n \\log n)$ with ${words(4)}.`, "");
    block.push("1. " + sentence(), "2. " + sentence(), "3. " + sentence(), "");
    const text = block.join("\n") + "\n";
    parts.push(text);
    size += text.length;
  }
  return parts.join("");
}

// Per key: the key event's time to the end of the frame painted after it (a task posted from
// that frame's animation callback runs once the frame is done).
function installProbe() {
  const seen = [];
  const waiting = [];
  // Called in an animation callback: `f` runs once this frame is painted.
  const painted = (f) => {
    const c = new MessageChannel();
    c.port1.onmessage = f;
    c.port2.postMessage(0);
  };
  const afterPaint = (f) => requestAnimationFrame(() => painted(f));
  Object.assign(window, { __painted: painted, __afterPaint: afterPaint });
  addEventListener(
    "keydown",
    (e) => {
      const start = e.timeStamp;
      afterPaint(() => {
        seen.push(performance.now() - start);
        while (waiting.length && waiting[0].n <= seen.length) waiting.shift().ok();
      });
    },
    true,
  );
  window.__keys = {
    take: () => seen.splice(0),
    until: (n) => new Promise((ok) => (seen.length >= n ? ok() : waiting.push({ n, ok }))),
  };
}

const TYPED = "Typing into a long note: a **bold** word, a [[Welcome]] link and `code`, more plain words to follow\n- then a list item with a few more words in it, and the rest of the sentence ends here.";

const pct = (xs, p) => xs[Math.min(xs.length - 1, Math.floor((xs.length - 1) * p))];
const figures = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `p50 ${pct(s, 0.5).toFixed(1)} ms, p95 ${pct(s, 0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (${s.length} keys)`;
};

// The time from a press on the note's row in the explorer until its text is painted.
async function timeOpen(page, name, path, shows) {
  const row = page.getByRole("region", { name: "Explorer" }).getByRole("treeitem", { name, exact: true });
  await row.waitFor();
  await page.waitForTimeout(300);
  return row.evaluate(
    (el, [path, shows]) =>
      new Promise((ok) => {
        const start = performance.now();
        const shown = () => document.querySelector(`.note-editor[data-path="${path}"] .cm-content`)?.textContent?.includes(shows);
        const check = () => (shown() ? window.__painted(() => ok(performance.now() - start)) : requestAnimationFrame(check));
        el.click();
        requestAnimationFrame(check);
      }),
    [path, shows],
  );
}

// A fresh page with the large note in the demo's cortex; `warm` opens a small note first, so the
// editor's code is loaded before the large note opens.
async function openNote(browser, url, note, warm) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, deviceScaleFactor: 1 });
  await context.addInitScript((items) => Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v)), named);
  await context.addInitScript(installProbe);
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error(`page error: ${e}`));
  await page.goto(url + "?site");
  await page.waitForSelector(".pane-head");
  await page.evaluate(([path, text]) => window.__quillvaneDemo.write(path, text), [PATH, note]);
  if (warm) await timeOpen(page, "Welcome", "Welcome.md", "What is a cortex");
  const ms = await timeOpen(page, "Large note", PATH, "Section 1:");
  return { page, context, ms };
}

// Puts the cursor at `where` (0..1 of the text, at a line's end), scrolled into view and focused.
async function placeCursor(page, where) {
  await page.evaluate((where) => {
    const view = document.querySelector(".tab-view:not([hidden]) .cm-content").cmTile.root.view;
    const line = view.state.doc.lineAt(Math.floor(view.state.doc.length * where));
    const at = where === 0 ? view.state.doc.lineAt(view.state.doc.toString().indexOf("# Large note")).to : line.to;
    view.focus();
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  }, where);
  await page.waitForTimeout(300);
}

// The main thread's busy time (seconds) by kind, from Chromium's own counters.
async function busy(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
  return { task: m.TaskDuration, script: m.ScriptDuration, layout: m.LayoutDuration + m.RecalcStyleDuration };
}

async function typeAt(page, cdp, where) {
  await placeCursor(page, where);
  await page.evaluate(() => window.__keys.take());
  const before = await busy(cdp);
  let n = 0;
  for (const ch of TYPED) {
    await page.keyboard.type(ch);
    await page.evaluate((k) => window.__keys.until(k), ++n);
  }
  const after = await busy(cdp);
  const keys = await page.evaluate(() => window.__keys.take());
  await page.keyboard.press("Escape");
  const per = (k) => (((after[k] - before[k]) * 1000) / keys.length).toFixed(1);
  return { keys, work: `main thread ${per("task")} ms a key (scripts ${per("script")}, style and layout ${per("layout")})` };
}

const note = largeNote();
console.log(`note: ${(note.length / 1024).toFixed(0)} KiB, ${note.split("\n").length} lines; ${TYPED.length} keys typed at each place`);
const server = await serve();
const browser = await launch();
const report = (what, xs) => {
  const s = [...xs].sort((a, b) => a - b);
  console.log(`open ${what}: median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, worst ${s[s.length - 1].toFixed(0)} ms over ${s.length} opens`);
};
let last;
for (const warm of [false, true]) {
  const opens = [];
  for (let i = 0; i < OPENS; i++) {
    await last?.context.close();
    last = await openNote(browser, server.url, note, warm);
    opens.push(last.ms);
  }
  report(warm ? "(the editor's code already loaded)" : "(the first note opened in the page)", opens);
}

const { page } = last;
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
if (profileTo) {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
}
for (const mode of ["live preview", "source mode"]) {
  if (mode === "source mode") {
    const switchMs = await page.evaluate(
      () =>
        new Promise((ok) => {
          const start = performance.now();
          document.querySelector(".tab-view:not([hidden]) .cm-content").dispatchEvent(new KeyboardEvent("keydown", { key: "e", code: "KeyE", ctrlKey: true, bubbles: true, cancelable: true }));
          window.__afterPaint(() => ok(performance.now() - start));
        }),
    );
    await page.locator(".cm-editor.cm-raw").waitFor();
    console.log(`switch to source mode: ${switchMs.toFixed(0)} ms`);
  }
  const all = [];
  for (const [name, where] of [["start", 0], ["middle", 0.5], ["end", 1]]) {
    const { keys, work } = await typeAt(page, cdp, where);
    all.push(...keys);
    console.log(`${mode}, typing at the ${name}: ${figures(keys)}; ${work}`);
  }
  console.log(`${mode}, all keys: ${figures(all)}`);
}
if (profileTo) {
  const { profile } = await cdp.send("Profiler.stop");
  writeFileSync(profileTo, JSON.stringify(profile));
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  console.log(`profile written to ${profileTo}; most self time:`);
  [...self].sort((a, b) => b[1] - a[1]).slice(0, 15).forEach(([k, v]) => console.log(`  ${v.toFixed(0).padStart(6)} ms  ${k}`));
}
await browser.close();
server.close();
