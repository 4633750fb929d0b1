// The lines beside the explorer's tree that join a superseded note to the note that replaced it.
// Measured from the rows' labels, laid out once per animation frame after any change, redrawn only
// when the drawing differs; hovering a note lights its chain.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { chains, layoutSupersede, type Drawn, type Point } from "../lib/catalog";

const ascents = new Map<string, number>();
let measure: CanvasRenderingContext2D | null | undefined;

// The ascent of a font as measured for the text "x"; 0.8 of the size when the platform says nothing.
function ascentOf(style: CSSStyleDeclaration): number {
  const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  let a = ascents.get(font);
  if (a === undefined) {
    measure ??= document.createElement("canvas").getContext("2d");
    let m: number | undefined;
    if (measure) {
      measure.font = font;
      m = measure.measureText("x").fontBoundingBoxAscent;
    }
    a = m && Number.isFinite(m) ? m : 0.8 * parseFloat(style.fontSize);
    ascents.set(font, a);
  }
  return a;
}

function anchors(container: HTMLElement): Map<string, Point> {
  const out = new Map<string, Point>();
  const box = container.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  for (const row of container.querySelectorAll<HTMLElement>(".explorer-row.file[data-path]")) {
    const label = row.querySelector<HTMLElement>(".row-label");
    const line = label?.getClientRects()[0];
    if (!label || !line) continue;
    // The file mark in front of a label belongs to it: lines end before the mark, not across it.
    const mark = row.querySelector(".row-icon")?.getBoundingClientRect();
    const raw = line.top - box.top + container.scrollTop + (2 / 3) * ascentOf(getComputedStyle(label));
    const y = Math.round((raw - 0.5) * ratio) / ratio + 0.5;
    out.set(row.dataset.path!, { x: (mark ? mark.left : line.left) - box.left + container.scrollLeft, y });
  }
  return out;
}

export function SupersedeLines({ container, replaced, layoutKey }: { container: RefObject<HTMLElement | null>; replaced: Map<string, string>; layoutKey: unknown }) {
  const [drawn, setDrawn] = useState<Drawn[]>([]);
  const [focus, setFocus] = useState<number | null>(null);
  const last = useRef("");
  const frame = useRef(0);
  const svg = useRef<SVGSVGElement>(null);
  const chainOf = useMemo(() => chains(replaced), [replaced]);

  const schedule = useRef(() => {});
  schedule.current = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = container.current;
      const next = el && replaced.size > 0 ? layoutSupersede(replaced, anchors(el)) : [];
      const key = JSON.stringify(next);
      if (key === last.current) return;
      last.current = key;
      setDrawn(next);
    });
  };

  useLayoutEffect(() => schedule.current(), [replaced, layoutKey]);

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const run = () => schedule.current();
    const resize = new ResizeObserver(run);
    resize.observe(el);
    const mutations = new MutationObserver((records) => {
      if (records.some((r) => !svg.current?.contains(r.target))) run();
    });
    mutations.observe(el, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["class", "style", "hidden"] });
    void document.fonts?.ready.then(run);
    const over = (e: PointerEvent) => {
      const row = (e.target as HTMLElement).closest?.<HTMLElement>(".explorer-row.file[data-path]");
      const path = row?.dataset.path;
      setFocus(path !== undefined && chainOf.has(path) ? chainOf.get(path)! : null);
    };
    const leave = () => setFocus(null);
    el.addEventListener("pointerover", over);
    el.addEventListener("pointerleave", leave);
    return () => {
      resize.disconnect();
      mutations.disconnect();
      el.removeEventListener("pointerover", over);
      el.removeEventListener("pointerleave", leave);
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [container, chainOf]);

  if (drawn.length === 0) return null;
  const lit = focus !== null && drawn.some((d) => d.chain === focus) ? focus : null;
  // The lit chain is drawn above the others; otherwise bundles go in lane order.
  const order = [...drawn].sort((a, b) => (lit !== null ? Number(a.chain === lit) - Number(b.chain === lit) : 0) || a.lane - b.lane);
  return (
    <svg ref={svg} className={`supersede-lines${lit !== null ? " focused" : ""}`} width={1} height={1} aria-hidden="true">
      {order.map((d) => (
        <g key={d.id} className={`bundle${d.chain === lit ? " lit" : ""}`} data-bundle={d.id}>
          <path className="halo" d={d.d + d.arrows} />
          <path className="line" d={d.d + d.arrows} />
        </g>
      ))}
    </svg>
  );
}
