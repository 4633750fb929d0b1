// The diagram library's theme settings derived from the theme in use: its colours (each written
// as "#rrggbb"), radii and body font become Mermaid's theme variables and a few extra style
// rules, so that diagrams look like the rest of the note. Pure.

export type DiagramTokens = {
  bg: string;
  surface: string;
  surfaceHover: string;
  lineStrong: string;
  lineFocus: string;
  text: string;
  textDim: string;
  textFaint: string;
  accent: string;
  accentInk: string;
  danger: string;
  radius: number;
  radiusSm: number;
  font: string;
  dark: boolean;
};

export type DiagramTheme = { themeVariables: Record<string, string | number | boolean>; themeCSS: string };

function rgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function hex([r, g, b]: number[]): string {
  return "#" + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, "0")).join("");
}

// x + (y - x)·t, channel by channel, rounded.
export function mix(x: string, y: string, t: number): string {
  const a = rgb(x);
  const b = rgb(y);
  return hex(a.map((c, i) => c + (b[i] - c) * t));
}

// The relative luminance of a colour, and the contrast ratio of two (WCAG).
function luminance(colour: string): number {
  const [r, g, b] = rgb(colour).map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The six colours of data series: the accent, two lighter steps of it and three greys.
export function seriesPalette(t: DiagramTokens): string[] {
  return [t.accent, mix(t.accent, t.bg, 0.35), mix(t.accent, t.bg, 0.6), t.textDim, t.textFaint, mix(t.textFaint, t.bg, 0.45)];
}

export function diagramTheme(t: DiagramTokens): DiagramTheme {
  const P = seriesPalette(t);
  const v: Record<string, string | number | boolean> = {
    darkMode: t.dark,
    background: t.bg,
    fontFamily: t.font,
    fontSize: "14px",
    radius: t.radius,
    strokeWidth: 1,
    useGradient: false,
    dropShadow: "none",
  };
  const set = (keys: string[], value: string) => {
    for (const k of keys) v[k] = value;
  };
  set(["primaryColor", "mainBkg", "actorBkg", "labelBoxBkgColor"], t.surfaceHover);
  set(["secondaryColor", "clusterBkg", "activationBkgColor", "altBackground", "compositeTitleBackground", "sectionBkgColor", "sectionBkgColor2"], t.surface);
  set(["tertiaryColor", "edgeLabelBackground", "labelBackground", "compositeBackground", "altSectionBkgColor"], t.bg);
  set(["primaryBorderColor", "nodeBorder", "actorBorder", "labelBoxBorderColor", "activationBorderColor", "doneTaskBorderColor"], t.lineFocus);
  set(["secondaryBorderColor", "tertiaryBorderColor", "clusterBorder", "actorLineColor", "gridColor", "doneTaskBkgColor"], t.lineStrong);
  set(
    [
      "primaryTextColor", "secondaryTextColor", "tertiaryTextColor", "nodeTextColor", "titleColor", "labelTextColor", "noteTextColor",
      "actorTextColor", "signalTextColor", "taskTextColor", "taskTextLightColor", "taskTextDarkColor", "taskTextOutsideColor",
    ],
    t.text,
  );
  set(["textColor", "signalColor", "loopTextColor", "specialStateColor", "innerEndBackground"], t.textDim);
  set(["lineColor", "arrowheadColor"], t.textFaint);
  v.noteBkgColor = mix(t.bg, t.accent, 0.14);
  v.noteBorderColor = mix(t.bg, t.accent, 0.5);
  v.sequenceNumberColor = t.accentInk;
  v.taskBkgColor = mix(t.bg, t.accent, 0.35);
  set(["taskBorderColor", "taskTextClickableColor", "activeTaskBorderColor", "todayLineColor"], t.accent);
  v.activeTaskBkgColor = mix(t.bg, t.accent, 0.6);
  v.critBkgColor = mix(t.bg, t.danger, 0.45);
  v.critBorderColor = t.danger;
  Object.assign(v, {
    pieTitleTextColor: t.text,
    pieSectionTextColor: t.dark ? t.bg : "#ffffff",
    pieLegendTextColor: t.textDim,
    pieStrokeColor: t.bg,
    pieStrokeWidth: "2px",
    pieOuterStrokeColor: t.lineStrong,
    pieOuterStrokeWidth: "1px",
    pieOpacity: "1",
    quadrant1Fill: t.surface,
    quadrant4Fill: t.surface,
    quadrant2Fill: mix(t.bg, t.accent, 0.12),
    quadrant3Fill: t.bg,
    quadrant1TextFill: t.textDim,
    quadrant2TextFill: t.textDim,
    quadrant4TextFill: t.textDim,
    quadrantXAxisTextFill: t.textDim,
    quadrantYAxisTextFill: t.textDim,
    quadrant3TextFill: t.textFaint,
    quadrantPointFill: t.accent,
    quadrantPointTextFill: t.text,
    quadrantTitleFill: t.text,
    quadrantInternalBorderStrokeFill: t.lineStrong,
    quadrantExternalBorderStrokeFill: t.lineStrong,
    git0: t.accent,
    gitBranchLabel0: t.accentInk,
  });
  // xyChart is a group of its own in the library's settings.
  (v as Record<string, unknown>).xyChart = {
    backgroundColor: t.bg,
    titleColor: t.text,
    xAxisTitleColor: t.textDim,
    yAxisTitleColor: t.textDim,
    xAxisLabelColor: t.textDim,
    yAxisLabelColor: t.textDim,
    xAxisTickColor: t.lineStrong,
    yAxisTickColor: t.lineStrong,
    xAxisLineColor: t.lineStrong,
    yAxisLineColor: t.lineStrong,
    plotColorPalette: P.join(", "),
  };
  for (let i = 0; i < 12; i++) {
    const c = P[i % 6];
    v[`pie${i + 1}`] = c;
    v[`cScale${i}`] = mix(t.bg, c, t.dark ? 0.32 : 0.22);
    v[`cScalePeer${i}`] = c;
    v[`cScaleInv${i}`] = c;
    v[`cScaleLabel${i}`] = t.text;
  }
  return { themeVariables: v, themeCSS: diagramCss(t, P) };
}

function diagramCss(t: DiagramTokens, P: string[]): string {
  const r = `${t.radius}px`;
  const rs = `${t.radiusSm}px`;
  const slices = P.map((_, i) => {
    const c = P[i];
    const label = contrast(t.text, c) >= contrast(t.bg, c) ? t.text : t.bg;
    return `.slice:nth-of-type(6n+${i + 1}){fill:${label};}`;
  }).join("");
  return [
    `.label-container,.cluster rect,rect.actor,.actor rect,.note rect,rect.note{rx:${r};ry:${r};}`,
    `.task,.labelBox,.timeline-node rect,.node-bkg,.section rect,rect.section{rx:${rs};ry:${rs};}`,
    `.edgeLabel,.edgeLabel p,.edgeLabel span,.labelBkg{border-radius:${rs};color:${t.textDim};background-color:${t.bg};font-size:12px;}`,
    `*{filter:none !important;}`,
    `.task{stroke-width:1px;}`,
    `.lineWrapper line{stroke:${t.textFaint};stroke-width:1px;}`,
    `.section line,line.section{stroke-width:2px;}`,
    `.pieOuterCircle{stroke:none;}`,
    `.pieTitleText{font-size:15px;font-weight:500;fill:${t.text};}`,
    `.slice{font-size:12px;font-weight:500;}`,
    slices,
    `.legend text{font-size:13px;fill:${t.textDim};}`,
    `.legend rect{rx:2px;ry:2px;}`,
  ].join("\n");
}
