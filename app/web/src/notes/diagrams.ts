// Drawing diagrams with Mermaid in the colours of the theme in use: the theme's settings for the
// library (derived once per theme and set up again only when they change), the drawing itself
// with its rounded boxes, and the look's key that tells editors to redraw after a theme switch.
import { useThemeInUse } from "../state/appearance";
import { diagramError } from "../lib/richBlocks";
import { diagramTheme, type DiagramTheme, type DiagramTokens } from "../lib/diagramTheme";
import type { Theme } from "../lib/theme";

type Mermaid = typeof import("mermaid").default;
export type DiagramLook = { theme: DiagramTheme; key: string; radius: number };

let mermaidLoad: Promise<Mermaid> | undefined;
let setUpFor: string | undefined;

// A colour token as "#rrggbb", composited over the background (over white, for the background).
function tokenColours(names: string[]): string[] {
  const probe = document.body.appendChild(document.createElement("span"));
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const g = canvas.getContext("2d", { willReadFrequently: true })!;
  const resolve = (name: string) => {
    probe.style.color = `var(${name})`;
    return getComputedStyle(probe).color;
  };
  const bg = resolve("--bg");
  const out = names.map((name) => {
    g.clearRect(0, 0, 1, 1);
    for (const fill of ["#ffffff", bg, resolve(name)]) {
      g.fillStyle = fill;
      g.fillRect(0, 0, 1, 1);
    }
    const [r, gr, b] = g.getImageData(0, 0, 1, 1).data;
    return "#" + [r, gr, b].map((c) => c.toString(16).padStart(2, "0")).join("");
  });
  probe.style.color = "";
  probe.style.borderRadius = "var(--radius) var(--radius-sm)";
  const style = getComputedStyle(probe);
  out.push(style.borderTopLeftRadius, style.borderTopRightRadius);
  probe.remove();
  return out;
}

function deriveLook(): DiagramLook {
  const [bg, surface, surfaceHover, lineStrong, lineFocus, text, textDim, textFaint, accent, accentInk, danger, radius, radiusSm] = tokenColours([
    "--bg", "--surface", "--surface-hover", "--line-strong", "--line-focus", "--text", "--text-dim", "--text-faint", "--accent", "--accent-ink", "--danger",
  ]);
  const root = document.documentElement;
  const tokens: DiagramTokens = {
    bg, surface, surfaceHover, lineStrong, lineFocus, text, textDim, textFaint, accent, accentInk, danger,
    radius: Math.round(parseFloat(radius) || 0),
    radiusSm: Math.round(parseFloat(radiusSm) || 0),
    font: getComputedStyle(root).getPropertyValue("--sans").trim() || "sans-serif",
    dark: root.dataset.theme !== "light",
  };
  const theme = diagramTheme(tokens);
  return { theme, key: JSON.stringify(theme), radius: tokens.radius };
}

// The diagram settings of the theme in use, derived once per theme.
const looks = new WeakMap<Theme, DiagramLook>();
export function diagramLook(): DiagramLook {
  const theme = useThemeInUse.getState().theme;
  let look = looks.get(theme);
  if (!look) looks.set(theme, (look = deriveLook()));
  return look;
}

// Calls `f` with the new look's key whenever a theme switch changes the diagrams' settings.
export function onDiagramLook(f: (key: string) => void): () => void {
  let last = diagramLook().key;
  return useThemeInUse.subscribe((now, before) => {
    if (now.theme === before.theme) return;
    const key = diagramLook().key;
    if (key !== last) f((last = key));
  });
}

async function mermaidFor(look: DiagramLook): Promise<Mermaid> {
  mermaidLoad ??= import("mermaid").then(
    (m) => m.default,
    (e) => {
      // A later diagram tries again.
      mermaidLoad = undefined;
      throw e;
    },
  );
  const mermaid = await mermaidLoad;
  if (setUpFor !== look.key) {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      suppressErrorRendering: true,
      theme: "base",
      look: "neo",
      themeVariables: look.theme.themeVariables,
      themeCSS: look.theme.themeCSS,
      fontFamily: String(look.theme.themeVariables.fontFamily),
      flowchart: { curve: "basis", padding: 12 },
      sequence: { mirrorActors: false },
    });
    setUpFor = look.key;
  }
  return mermaid;
}

const SVG = "http://www.w3.org/2000/svg";

// The corners of a path made of four points (a closing fifth equal to the first allowed) when they
// make an upright rectangle, within half a pixel.
function rectOf(d: string): { x: number; y: number; w: number; h: number } | undefined {
  if (/[^MLZmlz\d\s,.eE+-]/.test(d) || /[ml]/.test(d)) return undefined;
  const n = (d.match(/-?\d*\.?\d+(?:e[+-]?\d+)?/gi) ?? []).map(Number);
  if (n.length % 2) return undefined;
  const pts: [number, number][] = [];
  for (let i = 0; i < n.length; i += 2) pts.push([n[i], n[i + 1]]);
  const close = (a: number, b: number) => Math.abs(a - b) <= 0.5;
  if (pts.length === 5 && close(pts[0][0], pts[4][0]) && close(pts[0][1], pts[4][1])) pts.pop();
  if (pts.length !== 4) return undefined;
  const xs = pts.map((p) => p[0]).sort((a, b) => a - b);
  const ys = pts.map((p) => p[1]).sort((a, b) => a - b);
  if (!close(xs[0], xs[1]) || !close(xs[2], xs[3]) || !close(ys[0], ys[1]) || !close(ys[2], ys[3])) return undefined;
  // Each corner is one of the four: no two points share a corner.
  const corners = new Set(pts.map(([x, y]) => `${close(x, xs[0]) ? 0 : 1}${close(y, ys[0]) ? 0 : 1}`));
  if (corners.size !== 4) return undefined;
  return { x: xs[0], y: ys[0], w: xs[3] - xs[0], h: ys[3] - ys[0] };
}

// The look's sketched boxes (a filled four-point path and a stroked outline in an outer-path group)
// become plain rectangles with the theme's corner radius.
function roundBoxes(svg: Element, radius: number): void {
  for (const group of svg.querySelectorAll("g.outer-path")) {
    const paths = [...group.children].filter((c) => c.tagName === "path");
    const filled = paths.find((p) => (p.getAttribute("fill") ?? "none") !== "none");
    const box = filled && rectOf(filled.getAttribute("d") ?? "");
    if (!filled || !box) continue;
    const stroked = paths.find((p) => p !== filled && (p.getAttribute("stroke") ?? "none") !== "none");
    const rect = document.createElementNS(SVG, "rect");
    for (const [k, v] of Object.entries({ x: box.x, y: box.y, width: box.w, height: box.h, rx: radius, ry: radius })) rect.setAttribute(k, String(v));
    rect.setAttribute("fill", filled.getAttribute("fill")!);
    rect.setAttribute("stroke", stroked?.getAttribute("stroke") ?? "none");
    rect.setAttribute("stroke-width", "1");
    const style = filled.getAttribute("style");
    if (style) rect.setAttribute("style", style);
    filled.replaceWith(rect);
    stroked?.remove();
  }
}

let renders = 0;

// Draws `source` into `canvas` (inside `box`); resolves to the source line that failed, or
// undefined when it drew. When the library cannot be loaded the box stays as it is, drawing.
export async function drawDiagram(box: HTMLElement, canvas: HTMLElement, source: string): Promise<number | undefined | "unloaded"> {
  const look = diagramLook();
  let mermaid: Mermaid;
  try {
    mermaid = await mermaidFor(look);
  } catch {
    return "unloaded";
  }
  const id = `quillvane-diagram-${++renders}`;
  try {
    const { svg } = await mermaid.render(id, source);
    canvas.innerHTML = svg;
    const drawn = canvas.querySelector("svg");
    if (drawn) roundBoxes(drawn, look.radius);
    box.classList.remove("drawing", "error");
    return undefined;
  } catch (e) {
    const { message, line } = diagramError(e instanceof Error ? e.message : String(e), source);
    canvas.replaceChildren(errorBox("Couldn't draw this diagram", message, line, line ? source.split("\n")[line - 1] : undefined));
    box.classList.remove("drawing");
    box.classList.add("error");
    return line;
  } finally {
    document.getElementById(`d${id}`)?.remove();
  }
}

// The error box of diagrams and display formulas: what failed, the line's number and its text.
export function errorBox(title: string, message: string, line?: number, lineText?: string): HTMLElement {
  const box = document.createElement("div");
  box.className = "cm-rich-error";
  box.setAttribute("role", "alert");
  const head = document.createElement("div");
  head.className = "cm-rich-error-head";
  head.innerHTML = `<span class="cm-rich-error-icon">⚠</span>`;
  const t = document.createElement("strong");
  t.textContent = title;
  head.append(t);
  if (line !== undefined) {
    const badge = document.createElement("span");
    badge.className = "cm-rich-error-line";
    badge.textContent = `Line ${line}`;
    head.append(badge);
  }
  const text = document.createElement("p");
  text.textContent = message;
  box.append(head, text);
  if (line !== undefined && lineText !== undefined) {
    const row = document.createElement("div");
    row.className = "cm-rich-error-source";
    row.innerHTML = `<span class="n"></span><code></code>`;
    row.querySelector(".n")!.textContent = String(line);
    row.querySelector("code")!.textContent = lineText.trim();
    box.append(row);
  }
  return box;
}
