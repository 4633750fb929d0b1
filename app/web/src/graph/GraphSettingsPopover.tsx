// The "Graph settings" popover in the graph's corner: flat or in space (with the idle rotation
// and its speed), how notes are coloured and grouped, which types and tags show, and the
// switches for unlinked notes, growth animation and chimes.
import { Eye, EyeOff, RotateCcw, SlidersHorizontal } from "lucide-react";
import { useMemo, useRef, useState, type RefObject } from "react";
import type { Graph } from "../bridge/facade";
import { tagColour, tagStyle, typeOfFolder, TYPE_LIST, type NoteType } from "../lib/filterQuery";
import { PALETTE } from "../lib/theme";
import { Popover } from "../ui/layers";
import { resetGraphSettings, updateGraphSettings, useGraphSettings } from "./graphSettings";
import { autoOrbitSpeed, sliderToSpeed, speedToSlider, turnTime, type GraphSettings } from "./settings";

const MAX_TAG_ROWS = 200;

export function GraphSettingsButton({ graph, wrap }: { graph: Graph; wrap: RefObject<HTMLDivElement | null> }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  // Below the button, on its start side when it sits in the left half of the graph, else on its end.
  const leftHalf = () => {
    const b = button.current?.getBoundingClientRect();
    const w = wrap.current?.getBoundingClientRect();
    return !b || !w || b.left + b.width / 2 < w.left + w.width / 2;
  };
  return (
    <>
      <button
        ref={button}
        className={`graph-settings-button icon-btn${open ? " open" : ""}`}
        aria-label="Graph settings"
        data-tip="Graph settings"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <SlidersHorizontal size={15} />
      </button>
      {open && (
        <Popover anchor={button} placement={leftHalf() ? "bottom-start" : "bottom-end"} offset={6} label="Graph settings" className="graph-settings" onClose={() => setOpen(false)} ignore={[button]}>
          <SettingsBody graph={graph} width={Math.min(280, (wrap.current?.clientWidth ?? 296) - 16)} />
        </Popover>
      )}
    </>
  );
}

function Choice<T extends string>({ label, value, options, onChange }: { label: string; value: T; options: [T, string, string?][]; onChange: (v: T) => void }) {
  return (
    <div className="gs-row">
      <span className="gs-label">{label}</span>
      <div role="radiogroup" aria-label={label} className="gs-choice">
        {options.map(([v, text, tip]) => (
          <button key={v} role="radio" aria-checked={value === v} className={value === v ? "on" : ""} data-tip={tip} onClick={() => onChange(v)}>
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}

function Switch({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="gs-switch">
      <span>{label}</span>
      <input type="checkbox" role="switch" checked={on} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function EyeButton({ hidden, onClick }: { hidden: boolean; onClick: () => void }) {
  return (
    <button className="icon-btn" aria-label={hidden ? "Show" : "Hide"} data-tip={hidden ? "Show" : "Hide"} aria-pressed={hidden} onClick={onClick}>
      {hidden ? <EyeOff size={13} /> : <Eye size={13} />}
    </button>
  );
}

// How fast the graph turns when idle: automatic from its size, or set on a logarithmic slider.
function RotationSpeed({ speed, notes, onChange }: { speed: number | null; notes: number; onChange: (speed: number | null) => void }) {
  const shown = speed ?? autoOrbitSpeed(notes);
  return (
    <div className="gs-speed">
      <div className="gs-row">
        <span className="gs-label">Rotation speed</span>
        <span className="gs-count">
          {speed === null ? "Auto · " : ""}a turn in {turnTime(shown)}
          {speed !== null && (
            <>
              {" "}
              <button className="link" data-tip="Pick the speed from the graph's size" onClick={() => onChange(null)}>
                Auto
              </button>
            </>
          )}
        </span>
      </div>
      <input type="range" min={0} max={100} step={1} aria-label="Rotation speed" value={speedToSlider(shown)} onChange={(e) => onChange(sliderToSpeed(Number(e.target.value)))} />
    </div>
  );
}

function Picker({ label, value, onPick }: { label: string; value: string; onPick: (name: string) => void }) {
  return (
    <div role="radiogroup" aria-label={label} className="gs-picker">
      {PALETTE.map((c) => (
        <button key={c.name} role="radio" aria-checked={value === c.name} aria-label={c.label} data-tip={c.label} className="gs-swatch" style={{ background: `var(--c-${c.name})` }} onClick={() => onPick(c.name)} />
      ))}
    </div>
  );
}

function SettingsBody({ graph, width }: { graph: Graph; width: number }) {
  const s = useGraphSettings();
  const [picking, setPicking] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  const set = (change: Partial<GraphSettings>) => updateGraphSettings(change);
  const typeCounts = useMemo(() => {
    const m = new Map<NoteType, number>();
    for (const n of graph.nodes) m.set(typeOfFolder(n.folder), (m.get(typeOfFolder(n.folder)) ?? 0) + 1);
    return m;
  }, [graph]);
  const tagCounts = useMemo(() => {
    const m = new Map<string, number>();
    for (const n of graph.nodes) for (const t of n.tags ?? []) m.set(t, (m.get(t) ?? 0) + 1);
    return [...m].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  }, [graph]);
  const needle = filter.trim().replace(/^#/, "").toLowerCase();
  const matching = needle ? tagCounts.filter(([t]) => t.toLowerCase().includes(needle)) : tagCounts;
  const rows = matching.slice(0, MAX_TAG_ROWS);
  const shownTags = new Set(rows.map(([t]) => t));
  for (const t of s.hiddenTags) if (!shownTags.has(t)) rows.push([t, tagCounts.find(([x]) => x === t)?.[1] ?? 0]);
  const colours = Object.entries(s.tagColors) as [string, string][];
  const toggle = <T,>(list: T[], v: T) => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);

  return (
    <div className="gs-body" style={{ width }}>
      <div className="gs-head">
        <strong>Graph</strong>
        <button className="link" onClick={resetGraphSettings}>
          <RotateCcw size={12} /> Reset
        </button>
      </div>
      <Choice label="View" value={s.view} options={[["2d", "2D"], ["3d", "3D"]]} onChange={(view) => set({ view })} />
      {s.view === "3d" && (
        <>
          <p className="hint">Drag to orbit, scroll to zoom. Double-click empty space to frame the whole graph.</p>
          <Switch label="Rotate when idle" on={s.idleOrbit} onChange={(idleOrbit) => set({ idleOrbit })} />
          {s.idleOrbit && <RotationSpeed speed={s.orbitSpeed} notes={graph.nodes.length} onChange={(orbitSpeed) => set({ orbitSpeed })} />}
        </>
      )}
      <Choice label="Color by" value={s.colorBy} options={[["none", "None"], ["type", "Type"], ["tag", "Tag"]]} onChange={(colorBy) => set({ colorBy })} />
      <Choice label="Group by" value={s.groupBy} options={[["auto", "Auto", "Groups from links and shared tags"], ["type", "Type"], ["tag", "Tag"]]} onChange={(groupBy) => set({ groupBy })} />
      <section className="gs-section" aria-label="Types">
        <span className="gs-label">Types</span>
        {TYPE_LIST.map(({ type, label }) => {
          const hidden = s.hiddenTypes.includes(type);
          return (
            <div key={type}>
              <div className={`gs-item${hidden ? " off" : ""}`}>
                <EyeButton hidden={hidden} onClick={() => set({ hiddenTypes: toggle(s.hiddenTypes, type) })} />
                {s.colorBy === "type" && (
                  <button className="gs-swatch" aria-label="Change color" data-tip="Change color" style={{ background: `var(--c-${s.typeColors[type]})` }} onClick={() => setPicking(picking === `type:${type}` ? null : `type:${type}`)} />
                )}
                <span className="gs-name">{label}</span>
                <span className="gs-count">{typeCounts.get(type) ?? 0}</span>
              </div>
              {picking === `type:${type}` && s.colorBy === "type" && (
                <Picker label={`${label} color`} value={s.typeColors[type]} onPick={(name) => set({ typeColors: { ...s.typeColors, [type]: name } })} />
              )}
            </div>
          );
        })}
      </section>
      <section className="gs-section" aria-label="Tags">
        <span className="gs-label">
          Tags <span className="gs-count">{needle ? `${matching.length} of ${tagCounts.length}` : tagCounts.length}</span>
        </span>
        {tagCounts.length > 8 && <input className="gs-filter" placeholder="Filter tags" aria-label="Filter tags" value={filter} onChange={(e) => setFilter(e.target.value)} />}
        <div className="gs-tags">
          {!rows.length && <p className="hint">{needle ? "No matching tags" : "No tags yet"}</p>}
          {rows.map(([tag, count]) => {
            const hidden = s.hiddenTags.includes(tag);
            return (
              <div key={tag}>
                <div className={`gs-item${hidden ? " off" : ""}`}>
                  <EyeButton hidden={hidden} onClick={() => set({ hiddenTags: toggle(s.hiddenTags, tag) })} />
                  {s.colorBy === "tag" && (
                    <button className="gs-swatch" aria-label="Change color" data-tip="Change color" style={{ background: `var(--c-${tagColour(tag, colours)})` }} onClick={() => setPicking(picking === `tag:${tag}` ? null : `tag:${tag}`)} />
                  )}
                  <span className="gs-name" style={tagStyle(tag, colours)}>
                    <span className="gs-hash">#</span>
                    {tag}
                  </span>
                  {s.colorBy === "tag" && tag in s.tagColors && (
                    <button
                      className="icon-btn"
                      aria-label="Back to the tag's own color"
                      data-tip="Back to the tag's own color"
                      onClick={() => set({ tagColors: Object.fromEntries(Object.entries(s.tagColors).filter(([k]) => k !== tag)) })}
                    >
                      <RotateCcw size={12} />
                    </button>
                  )}
                  <span className="gs-count">{count}</span>
                </div>
                {picking === `tag:${tag}` && s.colorBy === "tag" && (
                  <Picker label={`#${tag} color`} value={tagColour(tag, colours)} onPick={(name) => set({ tagColors: { ...s.tagColors, [tag]: name } })} />
                )}
              </div>
            );
          })}
          {matching.length > MAX_TAG_ROWS && <p className="hint">{matching.length - MAX_TAG_ROWS} more; filter to find them</p>}
        </div>
      </section>
      <Switch label="Hide unlinked notes" on={s.hideOrphans} onChange={(hideOrphans) => set({ hideOrphans })} />
      <Switch label="Animate notes appearing" on={s.animate} onChange={(animate) => set({ animate })} />
      <Switch label="Chimes" on={s.chimes} onChange={(chimes) => set({ chimes })} />
    </div>
  );
}
