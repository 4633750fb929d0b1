// Icons inside the editor's widgets, which are drawn without React: the lucide drawings as plain
// SVG elements, in the current text colour.
import { __iconNode as circleCheck } from "lucide-react/dist/esm/icons/circle-check.js";
import { __iconNode as circleCheckBig } from "lucide-react/dist/esm/icons/circle-check-big.js";
import { __iconNode as circleQuestion } from "lucide-react/dist/esm/icons/circle-question-mark.js";
import { __iconNode as info } from "lucide-react/dist/esm/icons/info.js";
import { __iconNode as lightbulb } from "lucide-react/dist/esm/icons/lightbulb.js";
import { __iconNode as list } from "lucide-react/dist/esm/icons/list.js";
import { __iconNode as pencil } from "lucide-react/dist/esm/icons/pencil.js";
import { __iconNode as quote } from "lucide-react/dist/esm/icons/quote.js";
import { __iconNode as triangleAlert } from "lucide-react/dist/esm/icons/triangle-alert.js";
import { __iconNode as x } from "lucide-react/dist/esm/icons/x.js";
import { __iconNode as zap } from "lucide-react/dist/esm/icons/zap.js";

type IconNode = [tag: string, attrs: Record<string, string>][];

// The callout types' icons by the names the callout table gives them.
const ICONS: Record<string, IconNode> = {
  pencil,
  list,
  info,
  "circle-check": circleCheck,
  bulb: lightbulb,
  check: circleCheckBig,
  question: circleQuestion,
  alert: triangleAlert,
  cross: x,
  zap,
  quote,
};

const SVG = "http://www.w3.org/2000/svg";

// The icon called `name` (a pencil when there is none by that name), `size` pixels square.
export function iconSvg(name: string, size = 16): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  const attrs: Record<string, string> = {
    width: String(size),
    height: String(size),
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    "stroke-width": "2",
    "stroke-linecap": "round",
    "stroke-linejoin": "round",
    "aria-hidden": "true",
    "data-icon": name,
  };
  for (const [k, v] of Object.entries(attrs)) svg.setAttribute(k, v);
  for (const [tag, a] of ICONS[name] ?? pencil) {
    const el = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(a)) if (k !== "key") el.setAttribute(k, v);
    svg.append(el);
  }
  return svg;
}
