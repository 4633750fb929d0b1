// The memory graph as a view: binds the graph engine to the application's stores (the graph
// settings, the theme, the note open in the active tab, the graph event channel) and renders the
// settings button unless the settings are fixed.
import "./graph.css";
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";
import type { Graph, TraceStep } from "../bridge/facade";
import { useDev } from "../dev/devtools";
import { lastTrace, subscribe } from "../lib/graphEvents";
import { systemReducesMotion, useAppearance, useThemeInUse } from "../state/appearance";
import { useShell } from "../state/shell";
import { coveredAt, onLayersChange } from "../ui/layers";
import { chime } from "./chimes";
import { GraphEngine } from "./engine";
import { useGraphSettings } from "./graphSettings";
import { GraphSettingsButton } from "./GraphSettingsPopover";
import { graphStyle, LAYOUT_KEYS, type GraphSettings } from "./settings";

export type MemoryGraphHandle = { play: (trace: TraceStep[]) => void; clear: () => void; highlight: (id: string | null) => void };

export type MemoryGraphProps = {
  graph: Graph;
  onOpen: (id: string) => void;
  saveLayout?: boolean;
  fixed?: GraphSettings;
  around?: { centre: string; labelled: Set<string> };
  focus?: string | null;
  onSettled?: () => void;
};

const reducedMotion = () => useAppearance.getState().reduceMotion || systemReducesMotion();

export const MemoryGraph = forwardRef<MemoryGraphHandle, MemoryGraphProps>(function MemoryGraph(props, handle) {
  const { graph, saveLayout = true, fixed, around, focus } = props;
  const wrap = useRef<HTMLDivElement>(null);
  const [engine, setEngine] = useState<GraphEngine | null>(null);
  const [lost, setLost] = useState(0);
  const [failed, setFailed] = useState(false);
  const settings = useGraphSettings();
  const dims = (fixed ?? settings).view === "3d" ? 3 : 2;
  const theme = useThemeInUse((s) => s.theme.base);
  const activePath = useShell((s) => s.selected);
  const latest = useRef(props);
  latest.current = props;
  const playedOnce = useRef(false);

  useEffect(() => {
    const el = wrap.current!;
    let made: GraphEngine;
    try {
      made = new GraphEngine(el, {
        layoutKey: saveLayout ? LAYOUT_KEYS[dims] : null,
        dims,
        click: (id) => {
          const node = latest.current.graph.nodes.find((n) => n.id === id);
          if (node && (latest.current.fixed ?? useGraphSettings.getState()).chimes) chime(node, 0, 1, false);
          if (!id.startsWith("dev:")) latest.current.onOpen(id);
        },
        fire: (id, delay, strength, via) => {
          const node = latest.current.graph.nodes.find((n) => n.id === id);
          if (node && (latest.current.fixed ?? useGraphSettings.getState()).chimes) chime(node, delay, strength, via);
        },
        contextLost: () => setLost((n) => n + 1),
        around: latest.current.around,
        focus: latest.current.focus,
        settled: () => latest.current.onSettled?.(),
      });
    } catch (e) {
      console.error("The graph could not be drawn:", e);
      setFailed(true);
      return;
    }
    setFailed(false);
    playedOnce.current = false;
    (el as HTMLDivElement & { graphEngine?: GraphEngine }).graphEngine = made;
    setEngine(made);
    return () => {
      made.dispose();
      setEngine(null);
    };
  }, [saveLayout, !!around, lost, dims]);

  useEffect(() => {
    engine?.setTheme(theme);
  }, [engine, theme]);

  useEffect(() => {
    engine?.setStyle(graphStyle(fixed ?? settings, reducedMotion()));
  }, [engine, fixed, settings]);

  useEffect(() => {
    if (!engine) return;
    engine.setGraph(graph.nodes, graph.edges);
    // The answer that lit the graph before it was shown shows at once, without motion.
    const trace = lastTrace();
    if (!playedOnce.current && graph.nodes.length && trace) {
      playedOnce.current = true;
      engine.play(trace, { extend: false, reducedMotion: true });
    }
  }, [engine, graph]);

  useEffect(() => {
    if (!engine) return;
    const node = activePath === null ? undefined : graph.nodes.find((n) => n.path === activePath);
    engine.setActive(node?.id ?? null);
  }, [engine, graph, activePath]);

  const layers = useDev((s) => s.layers);
  const motionRes = useDev((s) => s.webgl.motionRes);
  useEffect(() => {
    engine?.setLayers(layers);
  }, [engine, layers]);
  useEffect(() => {
    engine?.setMotionRes(motionRes);
  }, [engine, motionRes]);

  useEffect(() => {
    engine?.setFocus(focus ?? null);
  }, [engine, focus]);

  useEffect(() => {
    if (!engine) return;
    const follow = () => engine.setCovered(coveredAt(engine.container));
    follow();
    return onLayersChange(follow);
  }, [engine]);

  useEffect(() => {
    if (!engine) return;
    return subscribe((e) => {
      if (e.kind === "answer") engine.play(e.trace, { extend: e.extend, reducedMotion: reducedMotion() });
      else if (e.kind === "clear") engine.clear();
      else engine.highlight(e.id);
    });
  }, [engine]);

  useImperativeHandle(
    handle,
    () => ({
      play: (trace) => engine?.play(trace, { extend: false, reducedMotion: reducedMotion() }),
      clear: () => engine?.clear(),
      highlight: (id) => engine?.highlight(id),
    }),
    [engine],
  );

  return (
    <div className="graph-wrap" ref={wrap}>
      {failed && <p className="graph-failed">The graph needs WebGL 2, which this window does not offer.</p>}
      {!fixed && <GraphSettingsButton graph={graph} wrap={wrap} />}
    </div>
  );
});
