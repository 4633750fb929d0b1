// The developer panel: switches for the graph's drawn layers and resolution, the synthetic stress
// graph, the last navigation timings, the engine's state, simulated answers over the graph, sample
// notes and chats, the first run, simulated updates, feedback's dry run, the design page, and
// diagnostics with the performance overlay. Shown only while the developer switch is on.
import "./dev.css";
import { useEffect, useRef, useState } from "react";
import type { Graph } from "../bridge/facade";
import { useCortexGraph } from "../graph/data";
import { LAYOUT_KEYS } from "../graph/settings";
import { publish } from "../lib/graphEvents";
import { keptGraph } from "../notes/catalog";
import { registerCommands } from "../state/commands";
import { writeStorage } from "../state/persist";
import { openPath, useShell } from "../state/shell";
import { ALL_LAYERS, useDev, useTimings, type DrawLayers, type Timing } from "./devtools";
import { Check, NumberField, Section } from "./controls";
import { ChatsSection, DesignSection, EngineSection, FeedbackSection, FirstRunSection, NotesSection, UpdatesSection } from "./DevSections";
import { PerfOverlay } from "./PerfOverlay";
import { addSynthetic, emptySynthetic, nextBatch, removeSynthetic, setSyntheticCount, simulatedTrace } from "./synthetic";

const LAYER_NAMES: [keyof DrawLayers, string][] = [
  ["notes", "Nodes"],
  ["links", "Links"],
  ["labels", "Labels"],
  ["effects", "Spark and ripples"],
];

const setOpen = (open: boolean) => useDev.setState({ open });

export function DevTools() {
  const open = useDev((s) => s.open);
  const perf = useDev((s) => s.perf);
  useEffect(
    () =>
      registerCommands([
        { id: "dev.panel", title: open ? "Close the developer panel" : "Open the developer panel", category: "Developer", keys: { key: "d", ctrl: true, shift: true }, run: () => setOpen(!useDev.getState().open) },
      ]),
    [open],
  );
  return (
    <>
      {open ? (
        <DevPanel />
      ) : (
        <button className="dev-button" data-tip="Developer panel" data-tip-keys="Ctrl+Shift+D" onClick={() => setOpen(true)}>
          DEV
        </button>
      )}
      {perf && <PerfOverlay />}
    </>
  );
}

// The cortex's own graph (without the synthetic notes), for the stress test's counts and links.
function useOwnGraph(): Graph {
  const revision = useShell((s) => s.revision);
  const [graph, setGraph] = useState<Graph>({ nodes: [], edges: [] });
  useEffect(() => {
    let live = true;
    keptGraph(revision).then((g) => live && setGraph(g), () => {});
    return () => void (live = false);
  }, [revision]);
  return graph;
}

const timingText = (t: Timing | null, what: string) => (t ? `${t.ms.toFixed(1)} ms for ${t.items.toLocaleString()} ${what}` : "not run yet");
const shortCount = (n: number) => (n >= 1000 ? `${n / 1000}k` : String(n));

function DevPanel() {
  const [, tick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, []);
  const { layers, webgl, synthetic, streaming, perf } = useDev();
  const timings = useTimings();
  const own = useOwnGraph();
  const merged = useCortexGraph();
  const [count, setCount] = useState(synthetic.nodes.length);
  const [linksEach, setLinksEach] = useState(1.5);
  const [toCortex, setToCortex] = useState(true);
  const [stream, setStream] = useState({ batch: 10, every: 250, upTo: 2000 });
  const timer = useRef(0);
  useEffect(() => setCount(synthetic.nodes.length), [synthetic.nodes.length]);
  useEffect(() => () => clearInterval(timer.current), []);

  const change = (f: (s: typeof synthetic) => typeof synthetic) => useDev.setState((s) => ({ synthetic: f(s.synthetic) }));
  const add = (k: number) => change((s) => addSynthetic(s, own, k, linksEach, toCortex, Math.random));
  const stop = () => {
    clearInterval(timer.current);
    useDev.setState({ streaming: false });
  };
  const start = () => {
    let added = 0;
    const { batch, every, upTo } = stream;
    useDev.setState({ streaming: true });
    timer.current = window.setInterval(() => {
      const k = nextBatch(added, batch, upTo);
      if (!k) return stop();
      added += k;
      add(k);
    }, every);
  };
  const setLayers = (l: DrawLayers) => useDev.setState({ layers: l });
  const ask = (size: number) => {
    if (merged) publish({ kind: "answer", trace: simulatedTrace(merged, size, Math.random), extend: false });
  };
  const randomNode = () => (merged?.nodes.length ? merged.nodes[Math.floor(Math.random() * merged.nodes.length)] : null);

  return (
    <div className="dev-panel" role="dialog" aria-label="Developer panel">
      <header>
        <strong>Developer panel</strong>
        <button className="link-btn" onClick={() => setOpen(false)}>
          Close
        </button>
      </header>
      <Section title="Draw">
        {LAYER_NAMES.map(([k, label]) => (
          <Check key={k} label={label} on={layers[k]} onChange={(on) => setLayers({ ...layers, [k]: on })} />
        ))}
        <div className="dev-row">
          <button className="btn small" onClick={() => setLayers(ALL_LAYERS)}>Show all</button>
          <button className="btn small" onClick={() => setLayers({ notes: false, links: false, labels: false, effects: false })}>Hide all</button>
        </div>
        <p className="dev-note">Hidden parts are not drawn at all, in any graph.</p>
      </Section>
      <Section title="WebGL rendering">
        <Check label="Lower resolution while moving" on={webgl.motionRes} onChange={(on) => useDev.setState({ webgl: { motionRes: on } })} />
        <p className="dev-note">{window.devicePixelRatio.toFixed(2)} device pixels per CSS pixel</p>
      </Section>
      <Section title="Stress test">
        <p className="dev-note">
          Cortex: {own.nodes.length.toLocaleString()} notes, {own.edges.length.toLocaleString()} links · Synthetic: {synthetic.nodes.length.toLocaleString()} notes, {synthetic.edges.length.toLocaleString()} links
        </p>
        <div className="dev-row">
          <NumberField label="Synthetic notes" value={count} min={0} max={50_000} onChange={setCount} onEnter={() => change((s) => setSyntheticCount(s, own, count, linksEach, toCortex, Math.random))} />
          <NumberField label="Links each" value={linksEach} min={0} max={10} step={0.5} onChange={setLinksEach} />
        </div>
        <Check label="Link some to my notes" on={toCortex} onChange={setToCortex} />
        <div className="dev-row">
          <button className="btn small" disabled={count === synthetic.nodes.length} onClick={() => change((s) => setSyntheticCount(s, own, count, linksEach, toCortex, Math.random))}>
            Apply
          </button>
          {[100, 1000, 5000, 10_000].map((k) => (
            <button key={k} className="btn small" onClick={() => add(k)}>
              +{shortCount(k)}
            </button>
          ))}
          <button className="btn small" onClick={() => change((s) => removeSynthetic(s, Math.round(0.1 * s.nodes.length), Math.random))}>Remove 10%</button>
          <button className="btn small" onClick={() => (stop(), change((s) => emptySynthetic(s.next)))}>Clear synthetic</button>
        </div>
        <p className="dev-note">Arriving over time</p>
        <div className="dev-row">
          <NumberField label="Batch" value={stream.batch} min={1} max={1000} onChange={(batch) => setStream({ ...stream, batch })} />
          <NumberField label="Every ms" value={stream.every} min={16} max={10_000} onChange={(every) => setStream({ ...stream, every })} />
          <NumberField label="Up to" value={stream.upTo} min={1} max={50_000} onChange={(upTo) => setStream({ ...stream, upTo })} />
          <button className="btn small" onClick={streaming ? stop : start}>{streaming ? "Stop" : "Start stream"}</button>
        </div>
      </Section>
      <Section title="Navigation">
        <p className="dev-note">Quick switcher: {timingText(timings.switcher, "notes")}</p>
        <p className="dev-note">Search: {timingText(timings.search, "results")}</p>
        <p className="dev-note">The switcher's target is 50 ms at 10k notes.</p>
      </Section>
      <EngineSection />
      <Section title="Interactions">
        <div className="dev-row">
          <button className="btn small" onClick={() => ask(10)}>Simulate ask</button>
          <button className="btn small" onClick={() => ask(40)}>Big ask</button>
          <button className="btn small" onClick={() => publish({ kind: "clear" })}>Clear ask</button>
          <button className="btn small" onClick={() => { const n = randomNode(); if (n) openPath(n.path); }}>Open random</button>
          <button className="btn small" onClick={() => publish({ kind: "highlight", id: randomNode()?.id ?? null })}>Highlight random</button>
        </div>
      </Section>
      <NotesSection />
      <ChatsSection />
      <FirstRunSection />
      <UpdatesSection />
      <FeedbackSection />
      <DesignSection />
      <Section title="Diagnostics">
        <Check label="Performance overlay" on={perf} onChange={(on) => useDev.setState({ perf: on })} />
        <div className="dev-row">
          <button className="btn small" onClick={() => { for (const key of Object.values(LAYOUT_KEYS)) { writeStorage(key, null); writeStorage(key + ".group", null); } }}>Forget saved layouts</button>
          <button className="btn small" onClick={() => location.reload()}>Reload</button>
        </div>
      </Section>
    </div>
  );
}
