// The performance overlay: frames per second over the last second (marked below 45), the worst
// frame, the long tasks of the last second and the time they blocked, the graph's notes and links,
// and the script heap where the browser reports it.
import { useEffect, useState } from "react";
import { useCortexGraph } from "../graph/data";

type Sample = { fps: number; worst: number; longTasks: number; blocked: number; heap: number | null };

export function PerfOverlay() {
  const graph = useCortexGraph();
  const [s, setS] = useState<Sample>({ fps: 0, worst: 0, longTasks: 0, blocked: 0, heap: null });
  useEffect(() => {
    let frames: number[] = [];
    let tasks: { at: number; duration: number }[] = [];
    let raf = requestAnimationFrame(function loop(t) {
      frames.push(t);
      raf = requestAnimationFrame(loop);
    });
    let observer: PerformanceObserver | null = null;
    try {
      observer = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) tasks.push({ at: e.startTime, duration: e.duration });
      });
      observer.observe({ type: "longtask", buffered: false });
    } catch {
      observer = null; // Long tasks are not reported here.
    }
    const timer = setInterval(() => {
      const now = performance.now();
      frames = frames.filter((t) => t > now - 1000);
      tasks = tasks.filter((t) => t.at > now - 1000);
      const gaps = frames.slice(1).map((t, i) => t - frames[i]);
      const memory = (performance as Performance & { memory?: { usedJSHeapSize: number } }).memory;
      setS({
        fps: frames.length,
        worst: gaps.length ? Math.max(...gaps) : 0,
        longTasks: tasks.length,
        blocked: tasks.reduce((a, t) => a + t.duration, 0),
        heap: memory ? memory.usedJSHeapSize / 1048576 : null,
      });
    }, 1000);
    return () => {
      cancelAnimationFrame(raf);
      clearInterval(timer);
      observer?.disconnect();
    };
  }, []);
  return (
    <div className="perf-overlay" role="status" aria-label="Performance">
      <span className={s.fps < 45 ? "bad" : ""}>{s.fps} fps</span>
      <span>worst {s.worst.toFixed(1)} ms</span>
      <span className={s.longTasks ? "bad" : ""}>
        {s.longTasks} long tasks, {s.blocked.toFixed(0)} ms blocked
      </span>
      <span>
        {(graph?.nodes.length ?? 0).toLocaleString()} notes, {(graph?.edges.length ?? 0).toLocaleString()} links
      </span>
      {s.heap !== null && <span>{s.heap.toFixed(1)} MB heap</span>}
    </div>
  );
}
