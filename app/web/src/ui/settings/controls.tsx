// The row and control kinds every settings tab uses: the definitions a tab gives (sections of
// rows), and the controls inside them: switch, text field, select, choice cards, segmented choice,
// copy button, link and keys.
import { Check, ChevronDown } from "lucide-react";
import { Children, isValidElement, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { api } from "../../bridge/facade";
import { keyParts } from "../../lib/keys";
import { useCopied } from "../copied";
import { useDraft } from "../draft";
import { Popover } from "../layers";

// A row: its title, description and keywords are what search reads. A switch row's whole row is
// the switch's label; `searching` rows show only while a search is active.
export type RowDef = {
  id: string;
  title: string;
  desc?: ReactNode;
  keywords?: string;
  // What search reads instead of the tab, sections, title, description and keywords.
  searchText?: string;
  control?: ReactNode;
  wide?: boolean;
  extra?: ReactNode;
  toggle?: { checked: boolean; disabled?: boolean; onChange: (on: boolean) => void };
  searching?: boolean;
};
export type SectionDef = { title?: string; anchor?: string; rows: RowDef[] };
export type TabView = { hint?: ReactNode; sections: SectionDef[]; footnote?: ReactNode };

// The plain text of a description made of strings and elements.
export function plainText(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === "boolean") return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(plainText).join(" ");
  if (isValidElement(node)) return Children.toArray((node.props as { children?: ReactNode }).children).map(plainText).join(" ");
  return "";
}

export function Switch(props: { label: string; checked: boolean; disabled?: boolean; tip?: string; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      className="switch"
      disabled={props.disabled}
      data-tip={props.tip}
      onClick={() => props.onChange(!props.checked)}
    />
  );
}

// Keeps a draft; commits the trimmed text on Enter or when it loses focus. A required field whose
// draft is blank goes back to the stored value; the stored value itself is never sent again.
export function TextField(props: {
  label: string;
  value: string;
  placeholder?: string;
  required?: boolean;
  onCommit: (value: string) => void;
}) {
  const [draft, setDraft] = useDraft(props.value);
  const commit = () => {
    const v = draft.trim();
    if ((props.required && !v) || v === props.value) {
      setDraft(props.value);
      return;
    }
    setDraft(v);
    props.onCommit(v);
  };
  return (
    <input
      className="settings-field"
      aria-label={props.label}
      placeholder={props.placeholder}
      spellCheck={false}
      value={draft}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
        }
      }}
    />
  );
}

export type SelectOption = { value: string; label: string; disabled?: boolean };

// A button showing the chosen option, with the list of options below it.
export function Select(props: { label: string; value: string; options: SelectOption[]; placeholder?: string; disabled?: boolean; onChange: (value: string) => void }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const chosen = props.options.find((o) => o.value === props.value);
  useEffect(() => {
    if (props.disabled) setOpen(false);
  }, [props.disabled]);
  return (
    <>
      <button
        ref={button}
        type="button"
        className="settings-select"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={props.label}
        disabled={props.disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        <span className={chosen ? "" : "placeholder"}>{chosen?.label ?? props.placeholder ?? ""}</span>
        <ChevronDown size={14} />
      </button>
      {open && (
        <OptionList
          anchor={button}
          label={props.label}
          options={props.options}
          value={props.value}
          onClose={() => setOpen(false)}
          onPick={(v) => {
            setOpen(false);
            button.current?.focus();
            if (v !== props.value) props.onChange(v);
          }}
        />
      )}
    </>
  );
}

function OptionList(props: { anchor: React.RefObject<HTMLElement | null>; label: string; options: SelectOption[]; value: string; onClose: () => void; onPick: (v: string) => void }) {
  const { options } = props;
  const start = Math.max(0, options.findIndex((o) => o.value === props.value && !o.disabled));
  const [active, setActive] = useState(start);
  const id = useId();
  const longest = Math.max(0, ...options.map((o) => o.label.length));
  const width = Math.min(420, Math.max(props.anchor.current?.offsetWidth ?? 0, 52 + 7.4 * longest));
  const step = (from: number, dir: 1 | -1) => {
    for (let n = 1; n <= options.length; n++) {
      const i = (from + dir * n + options.length * n) % options.length;
      if (!options[i].disabled) return i;
    }
    return from;
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    const enabled = options.map((o, i) => (o.disabled ? -1 : i)).filter((i) => i >= 0);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") setActive((a) => step(a, e.key === "ArrowDown" ? 1 : -1));
    else if (e.key === "Home") setActive(enabled[0] ?? active);
    else if (e.key === "End") setActive(enabled[enabled.length - 1] ?? active);
    else if (e.key === "Enter") options[active] && !options[active].disabled && props.onPick(options[active].value);
    else if (e.key === " ") {
      // Space does nothing here.
    } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const k = e.key.toLowerCase();
      for (let n = 1; n <= options.length; n++) {
        const i = (active + n) % options.length;
        if (!options[i].disabled && options[i].label.toLowerCase().startsWith(k)) {
          setActive(i);
          break;
        }
      }
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <Popover anchor={props.anchor} role="listbox" label={props.label} className="settings-options" offset={4} pad={6} onClose={props.onClose} ignore={[props.anchor]} onKeyDown={onKeyDown}>
      <div style={{ width }} aria-activedescendant={`${id}-${active}`}>
        {options.map((o, i) => (
          <div
            key={o.value}
            id={`${id}-${i}`}
            role="option"
            aria-selected={o.value === props.value}
            aria-disabled={o.disabled || undefined}
            className={`settings-option${i === active ? " active" : ""}`}
            onPointerMove={() => !o.disabled && setActive(i)}
            onClick={() => !o.disabled && props.onPick(o.value)}
          >
            <span>{o.label}</span>
            {o.value === props.value && <Check size={13} />}
          </div>
        ))}
      </div>
    </Popover>
  );
}

export function ChoiceCards<T extends string>(props: { label: string; value: T; options: { value: T; title: string; line: string }[]; onChange: (v: T) => void }) {
  return (
    <div role="radiogroup" aria-label={props.label} className="choice-cards">
      {props.options.map((o) => (
        <button key={o.value} type="button" role="radio" aria-checked={o.value === props.value} className={`choice-card${o.value === props.value ? " on" : ""}`} onClick={() => o.value !== props.value && props.onChange(o.value)}>
          <span className="choice-title">{o.title}</span>
          <span className="choice-line">{o.line}</span>
        </button>
      ))}
    </div>
  );
}

export function Segmented<T extends string>(props: { label: string; value: T; options: { value: T; label: string }[]; onChange: (v: T) => void }) {
  return (
    <div role="radiogroup" aria-label={props.label} className="segmented">
      {props.options.map((o) => (
        <button key={o.value} type="button" role="radio" aria-checked={o.value === props.value} className={o.value === props.value ? "on" : ""} onClick={() => props.onChange(o.value)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}

// Copies a text (or one made when clicked) and reads "Copied" for 2 s.
export function CopyButton(props: { text: string | (() => Promise<string>); label?: string; className?: string }) {
  const [copied, copy] = useCopied(2000);
  return (
    <button type="button" className={props.className ?? "btn small"} onClick={() => copy(props.text)}>
      {copied ? "Copied" : (props.label ?? "Copy")}
    </button>
  );
}

// Opens an outside page, or runs an action.
export function Link(props: { href?: string; onClick?: () => void; children: ReactNode }) {
  return (
    <button type="button" className="link-btn" onClick={() => (props.href ? void api.openUrl(props.href).catch(() => {}) : props.onClick?.())}>
      {props.children}
    </button>
  );
}

export function Keys({ label }: { label: string }) {
  return (
    <span className="keys">
      {keyParts(label).map((k, i) => (
        <kbd key={i}>{k}</kbd>
      ))}
    </span>
  );
}

// A collapsed "Details" section holding a raw text.
export function Details({ text }: { text: string }) {
  return (
    <details className="settings-details">
      <summary>Details</summary>
      <pre>{text}</pre>
    </details>
  );
}
