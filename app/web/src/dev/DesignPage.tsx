// "Tokens and components": every design token of the stylesheets' root rules and the palette, and
// the common components, in one column per theme. A column carries its theme's base declarations
// and token values itself, so it shows that theme whatever the window wears.
import { Bookmark, Plus, Trash2 } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { PALETTE, themeList, tokenMap, type Base, type Theme } from "../lib/theme";
import { useOwnThemes } from "../state/appearance";
import { openMenuUnder } from "../ui/Menu";
import { Dialog, Popover } from "../ui/layers";
import { Segmented, Switch } from "../ui/settings/controls";
import { groupTokens, isDesignToken, type Token } from "./tokens";

type Declarations = Record<string, string>;

// The custom properties the root rules declare: those of the dark base (the plain root rule) and
// those the light base changes.
function rootDeclarations(): { order: string[]; base: Record<Base, Declarations> } {
  const order: string[] = [];
  const dark: Declarations = {};
  const light: Declarations = {};
  const visit = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSMediaRule || rule instanceof CSSSupportsRule) visit(rule.cssRules);
      if (!(rule instanceof CSSStyleRule) || !/(^|,)\s*:root\b/.test(rule.selectorText)) continue;
      const into = /data-theme="?light/.test(rule.selectorText) ? light : dark;
      for (const name of Array.from(rule.style)) {
        if (!isDesignToken(name)) continue;
        if (!order.includes(name)) order.push(name);
        into[name] = rule.style.getPropertyValue(name).trim();
      }
    }
  };
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      visit(sheet.cssRules);
    } catch {
      // A sheet from elsewhere cannot be read; it declares no tokens of ours.
    }
  }
  return { order, base: { dark, light: { ...dark, ...light } } };
}

const columnStyle = (theme: Theme, base: Record<Base, Declarations>) => ({ ...base[theme.base], ...tokenMap(theme), background: "var(--bg)", color: "var(--text)" }) as CSSProperties;

function Sample({ token, group }: { token: Token; group: string }) {
  const v = `var(${token.name})`;
  if (token.kind === "colour") return <span className="design-swatch" style={{ background: v }} />;
  if (token.kind === "shadow") return <span className="design-shadow" style={token.name.includes("blur") ? { backdropFilter: v } : { boxShadow: v }} />;
  if (group === "Type scale" && /^--(text-|weight-)/.test(token.name)) return <span style={token.name.startsWith("--weight") ? { fontWeight: v } : { fontSize: v }}>Memory</span>;
  if (group === "Type scale") return <span style={{ fontFamily: v }}>Memory</span>;
  if (group === "Radius") return <span className="design-radius" style={{ borderRadius: v }} />;
  if (token.kind === "length") return <span className="design-bar" style={{ width: v }} />;
  return <ValueOf name={token.name} />;
}

// A token's value as the column's theme has it.
function ValueOf({ name }: { name: string }) {
  const ref = useRef<HTMLElement>(null);
  const [value, setValue] = useState("");
  useLayoutEffect(() => {
    if (ref.current) setValue(getComputedStyle(ref.current).getPropertyValue(name).trim());
  }, [name]);
  return (
    <code className="design-value" ref={ref}>
      {value}
    </code>
  );
}

function Components() {
  const [seg, setSeg] = useState("one");
  const [on, setOn] = useState(true);
  return (
    <div className="design-components">
      {["", "small"].map((size) => (
        <div className="design-row" key={size || "normal"}>
          <button className={`btn primary ${size}`}>Primary</button>
          <button className={`btn ${size}`}>Secondary</button>
          <button className={`link-btn ${size}`}>Quiet</button>
          <button className={`btn danger-btn ${size}`}>Danger</button>
          <button className={`btn ${size}`} disabled>
            Disabled
          </button>
        </div>
      ))}
      <div className="design-row">
        <button className="btn primary" aria-label="Add">
          <Plus size={14} />
        </button>
        <button className="icon-btn" aria-label="Bookmark">
          <Bookmark size={14} />
        </button>
        <button className="icon-btn on" aria-label="Bookmarked">
          <Bookmark size={14} />
        </button>
        <button className="icon-btn" aria-label="Delete" disabled>
          <Trash2 size={14} />
        </button>
      </div>
      <Segmented label="Segmented" value={seg} options={[{ value: "one", label: "One" }, { value: "two", label: "Two" }, { value: "three", label: "Three" }]} onChange={setSeg} />
      <div className="design-row">
        <input className="field" placeholder="A field" aria-label="A field" />
      </div>
      <div className="design-row">
        <label className="dev-check">
          <input type="checkbox" defaultChecked /> A check box
        </label>
        <Switch label="A switch" checked={on} onChange={setOn} />
      </div>
      <div className="design-row">
        {PALETTE.map((c) => (
          <span key={c.name} className="design-chip" data-tip={c.label} style={{ background: `var(--c-${c.name})` }} />
        ))}
      </div>
      <div className="design-row">
        <kbd>Ctrl</kbd>
        <kbd>Shift</kbd>
        <kbd>D</kbd>
      </div>
      <div className="menu design-menu" role="presentation">
        <div className="menu-item">Open</div>
        <div className="menu-item">Rename</div>
        <div className="menu-sep" />
        <div className="menu-item danger">Delete</div>
      </div>
      <div className="notice design-toast">
        <span className="notice-message">Saved the note.</span>
      </div>
    </div>
  );
}

// One modal dialog shows at a time, so trying a dialog puts it in the page's place; closing it
// brings the page back.
export function SampleDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog label="A sample dialog" className="design-sample" onClose={onClose}>
      <p>A dialog: Tab stays inside it, Escape closes it.</p>
      <div className="design-row">
        <input className="field" aria-label="A field in the dialog" />
        <button className="btn primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}

export function DesignPage({ onClose, onTryDialog }: { onClose: () => void; onTryDialog: () => void }) {
  const own = useOwnThemes((s) => s.own);
  const themes = themeList(own);
  const { order, base } = useMemo(rootDeclarations, []);
  const first = themes[0];
  const groups = useMemo(() => {
    const firstValues = { ...base[first.base], ...tokenMap(first) };
    const names = [...order, ...Object.keys(tokenMap(first)).filter((n) => !order.includes(n))];
    // A token that names another is classified by what it comes to.
    const resolve = (v: string, depth = 0): string =>
      depth > 8 ? v : v.replace(/var\((--[a-z0-9-]+)(?:\s*,\s*([^()]*))?\)/gi, (_, ref: string, fallback?: string) => resolve(firstValues[ref] ?? fallback ?? "", depth + 1));
    return groupTokens(names, (n) => resolve(firstValues[n] ?? ""));
  }, [order, base, first]);
  const popoverAnchor = useRef<HTMLButtonElement>(null);
  const [popover, setPopover] = useState(false);
  const column = (theme: Theme, body: (t: Theme) => ReactNode) => (
    <div key={theme.id} className="design-column" data-theme={theme.base} data-look={theme.id} style={columnStyle(theme, base)}>
      <h3>{theme.name}</h3>
      {body(theme)}
    </div>
  );
  return (
    <Dialog label="Tokens and components" className="design-page" onClose={onClose}>
      <header className="design-head">
        <strong>Tokens and components</strong>
        <button ref={popoverAnchor} className="btn small" onClick={() => setPopover(true)}>
          Try a popover
        </button>
        <button className="btn small" onClick={(e) => openMenuUnder("Sample menu", [{ label: "Open" }, { label: "Rename", hint: "F2" }, "separator", { label: "Delete", danger: true }], e.currentTarget)}>
          Try a context menu
        </button>
        <button className="btn small" onClick={onTryDialog}>
          Try a dialog
        </button>
        <button className="link-btn" onClick={onClose}>
          Close
        </button>
      </header>
      <div className="design-grid" role="group" aria-label="Tokens">
        {themes.map((theme) =>
          column(theme, () =>
            groups.map((g) => (
              <section key={g.name} aria-label={g.name}>
                <h4>{g.name}</h4>
                {g.tokens.map((t) => (
                  <div key={t.name} className="design-token">
                    <Sample token={t} group={g.name} />
                    <span className="design-name">{t.name}</span>
                  </div>
                ))}
              </section>
            )),
          ),
        )}
      </div>
      <div className="design-grid" role="group" aria-label="Components">
        {themes.map((theme) => column(theme, () => <Components />))}
      </div>
      {popover && (
        <Popover anchor={popoverAnchor} label="A sample popover" role="dialog" onClose={() => setPopover(false)}>
          <div className="design-popover">
            <p>A popover: Tab moves through it, Escape closes it.</p>
            <button className="btn small" onClick={() => setPopover(false)}>
              Done
            </button>
          </div>
        </Popover>
      )}
    </Dialog>
  );
}
