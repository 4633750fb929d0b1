// The properties panel above a note's text: the kind of note, the tags as chips, and a card of
// the front matter's properties, the person's own editable with a control that fits the value
// and the memory system's locked. Every edit is one text change of the front matter.
import { Plus, X } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api, type NoteView, type TagCount } from "../bridge/facade";
import { normalizeTag, tagStyle } from "../lib/filterQuery";
import * as F from "../lib/frontMatter";
import { useDraft } from "../ui/draft";
import { openMenuUnder, type MenuItem } from "../ui/Menu";
import { displayTitle } from "../lib/displayTitle";

type Edit = (make: (text: string, fm: F.FrontMatter | undefined) => F.TextChange) => void;

const ENDED = new Set(["retired", "superseded", "deprecated"]);

// `aside`: the note's cards beside the text carry the card, so it is left out here; `cardOnly`:
// the card alone, for the "Properties" card.
export function PropertiesPanel({ note, text, edit, openNote, title, aside, cardOnly }: { note: NoteView; text: string; edit: Edit; openNote: (ref: string) => void; title?: ReactNode; aside?: boolean; cardOnly?: boolean }) {
  const fm = useMemo(() => F.readFrontMatter(text), [text]);
  const writable = note.writable;
  const now = new Date();
  const status = note.summary.status ?? F.scalarOf(fm, "status") ?? null;
  const kind = F.scalarOf(fm, "kind") ?? note.summary.kind ?? null;
  const created = F.scalarOf(fm, "created") ?? note.summary.created ?? null;
  const updated = F.scalarOf(fm, "updated") ?? note.summary.updated ?? null;
  const source = F.scalarOf(fm, "source") ?? note.summary.source ?? null;
  // The name input is open for the path it was opened on: a change of path closes it.
  const [addingOn, setAddingOn] = useState<string | null>(null);
  const adding = addingOn === note.summary.path;
  const setAdding = (open: boolean) => setAddingOn(open ? note.summary.path : null);
  const [justAdded, setJustAdded] = useState<string | null>(null);

  const editable = (f: F.FrontMatterField) => writable && !F.MANAGED.has(f.key) && F.valueType(f.value) !== undefined;
  const empty = (v: F.FrontMatterValue) => (v.kind === "list" ? v.items.length === 0 : v.kind === "scalar" ? !v.text.trim() : false);
  const rows = (fm?.fields ?? []).filter((f) => !F.NEVER_SHOWN.has(f.key) && (editable(f) || !empty(f.value)));
  const review =
    note.summary.folder === "facts" && note.summary.review_due && !F.scalarOf(fm, "review_due") && !(status && ENDED.has(status)) ? note.summary.review_due : null;
  const tags = F.tagsOf(fm);
  const bare = !rows.length && !status && !kind && !created && !updated && !source && !review;
  const showCard = cardOnly || (!aside && (!(writable && bare) || adding));

  const card = (
    <div className="prop-card">
      {status && (
        <div className="prop-row">
          <span className="prop-label clip">Status</span>
          <span className={`prop-status ${status}`}>{status.charAt(0).toUpperCase() + status.slice(1).replaceAll("-", " ")}</span>
        </div>
      )}
      {kind && (
        <div className="prop-row">
          <span className="prop-label clip">Kind</span>
          <span>{kind.charAt(0).toUpperCase() + kind.slice(1)}</span>
        </div>
      )}
      {rows.map((f) =>
        editable(f) ? (
          <EditableRow key={f.key} field={f} edit={edit} focus={justAdded === f.key} />
        ) : (
          <div className="prop-row" key={f.key}>
            <span className="prop-label clip">{F.keyLabel(f.key)}</span>
            <ReadOnlyValue field={f} now={now} openNote={openNote} />
          </div>
        ),
      )}
      {review && (
        <div className="prop-row">
          <span className="prop-label clip">Next review</span>
          <span className={F.readDate(review) && F.readDate(review)! < now ? "overdue" : ""} data-tip={review}>
            {F.shortDate(review, now)}
            {F.readDate(review) && F.readDate(review)! < now ? " · due" : ""}
          </span>
        </div>
      )}
      {writable &&
        (adding ? (
          <NewProperty
            fm={fm}
            onDone={(key) => {
              setAdding(false);
              if (key) {
                edit((t, f) => F.addKey(f, t, key));
                setJustAdded(key);
              }
            }}
          />
        ) : (
          <button className="link-btn prop-add" onClick={() => setAdding(true)}>
            <Plus size={12} /> Add property
          </button>
        ))}
      {(!writable || created || updated || source) && (
        <div className="prop-foot">
          {!writable && (
            <p>
              <span className="lock">◆</span> Managed by your agents. To change this note, ask an agent to update, supersede or revalidate it.
            </p>
          )}
          {(created || updated || source) && (
            <p className="prop-dates">
              {created && <span data-tip={created}>Created {F.shortDate(created, now)}</span>}
              {updated && updated !== created && <span data-tip={updated}> · Updated {F.relativeTimeShort(updated, now)}</span>}
              {source && <span> · by {F.sourceName(source)}</span>}
            </p>
          )}
        </div>
      )}
    </div>
  );
  if (cardOnly) return <div className="properties compact">{card}</div>;

  return (
    <div className="properties" aria-label="Properties">
      <div className={`note-kind ${note.summary.folder}`}>{F.FOLDER_LABELS[note.summary.folder] ?? "Note"}</div>
      {title}
      {(writable || tags.length > 0) && (
        <TagsRow tags={tags} writable={writable} onChange={(items) => edit((t, f) => F.setList(f, t, "tags", items))} onAddProperty={bare && !adding && !aside ? () => setAdding(true) : undefined} />
      )}
      {showCard && card}
    </div>
  );
}

function ReadOnlyValue({ field, now, openNote }: { field: F.FrontMatterField; now: Date; openNote: (ref: string) => void }) {
  const v = field.value;
  if (v.kind === "raw") return <code className="prop-raw">{v.text}</code>;
  if (v.kind === "list") {
    return (
      <span className="prop-chips">
        {v.items.map((i) => (F.NOTE_KEYS.has(field.key) ? <NoteButton key={i} reference={i} openNote={openNote} /> : <span key={i} className="prop-chip">{i}</span>))}
      </span>
    );
  }
  const text = v.text;
  if (field.key === "importance" && /^[1-5]$/.test(text)) {
    const n = Number(text);
    return (
      <span className="dots" data-tip={`${n} of 5`}>
        {[1, 2, 3, 4, 5].map((i) => (
          <i key={i} className={i <= n ? "on" : ""} />
        ))}
      </span>
    );
  }
  if (F.NOTE_KEYS.has(field.key)) return <NoteButton reference={text} openNote={openNote} />;
  if (field.key === "review_every") return <span>{F.reviewEveryText(text)}</span>;
  if (field.key === "confidence") return <span>{F.confidenceText(text)}</span>;
  if (F.DATE_KEYS.has(field.key)) return <span data-tip={text}>{F.shortDate(text, now)}</span>;
  return <span>{text}</span>;
}

function NoteButton({ reference, openNote }: { reference: string; openNote: (ref: string) => void }) {
  const [found, setFound] = useState<NoteView | null>(null);
  useEffect(() => {
    let live = true;
    api.readNote(reference).then((n) => live && setFound(n), () => {});
    return () => void (live = false);
  }, [reference]);
  const ended = !!found?.summary.status && ENDED.has(found.summary.status);
  return (
    <button className={`prop-note${ended ? " ended" : ""}`} disabled={!found} data-tip={reference} onClick={() => found && openNote(found.summary.path)}>
      {found ? displayTitle(found.summary.title, found.summary.path) : reference}
    </button>
  );
}

function EditableRow({ field, edit, focus }: { field: F.FrontMatterField; edit: Edit; focus: boolean }) {
  const type = F.valueType(field.value)!;
  const label = F.keyLabel(field.key);
  const typeMenu = (anchor: HTMLElement) => {
    const items: MenuItem[] = [
      { section: "Type" },
      ...F.PROP_TYPES.map(({ type: t, label: l }) => ({
        label: l,
        checked: t === type,
        run: () => t !== type && edit((text, fm) => F.convertField(fm, text, field.key, field.value, t, new Date())),
      })),
      "separator",
      { label: "Remove property", danger: true, run: () => edit((_, fm) => F.removeKey(fm, field.key)) },
    ];
    openMenuUnder(`${label} type`, items, anchor);
  };
  const setText = (value: string) => edit((text, fm) => F.setScalar(fm, text, field.key, value, type === "text"));
  return (
    <div className="prop-row editable">
      <button className="prop-type clip" aria-label={`${label}: ${type}. Change its type`} data-tip="Change the type" onClick={(e) => typeMenu(e.currentTarget)}>
        {label}
      </button>
      <span className={`prop-value${type === "date" || type === "datetime" ? " wide" : ""}`}>
      {type === "checkbox" ? (
        <input
          type="checkbox"
          role="switch"
          aria-label={label}
          checked={F.valueText(field.value).trim().toLowerCase() === "true"}
          onChange={(e) => setText(e.target.checked ? "true" : "false")}
        />
      ) : type === "list" ? (
        <ListEditor label={label} items={(field.value as { items: string[] }).items} onChange={(items) => edit((text, fm) => F.setList(fm, text, field.key, items))} />
      ) : type === "date" || type === "datetime" ? (
        <input
          type={type === "date" ? "date" : "datetime-local"}
          aria-label={`${label}: ${F.valueText(field.value) || "empty"}. Pick a date`}
          data-tip={F.valueText(field.value)}
          value={type === "date" ? F.valueText(field.value) : F.valueText(field.value).replace(" ", "T").slice(0, 16)}
          onChange={(e) => e.target.value && setText(e.target.value)}
        />
      ) : (
        <TextEditor label={label} value={F.valueText(field.value)} numeric={type === "number"} onCommit={setText} focus={focus} />
      )}
      <button className="prop-remove" aria-label={`Remove ${label}`} data-tip="Remove property" onClick={() => edit((_, fm) => F.removeKey(fm, field.key))}>
        <X size={12} />
      </button>
      </span>
    </div>
  );
}

function TextEditor({ label, value, numeric, onCommit, focus }: { label: string; value: string; numeric: boolean; onCommit: (v: string) => void; focus: boolean }) {
  const [draft, setDraft] = useDraft(value);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focus) ref.current?.focus();
  }, [focus]);
  const commit = () => draft !== value && onCommit(numeric ? draft.trim() : draft);
  return (
    <input
      ref={ref}
      className="prop-input clip"
      aria-label={label}
      placeholder="Empty"
      inputMode={numeric ? "decimal" : undefined}
      spellCheck={!numeric}
      value={draft}
      onChange={(e) => setDraft(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          commit();
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          setDraft(value);
          requestAnimationFrame(() => ref.current?.blur());
        }
      }}
      onBlur={commit}
    />
  );
}

function ListEditor({ label, items, onChange }: { label: string; items: string[]; onChange: (items: string[]) => void }) {
  const [draft, setDraft] = useState("");
  const add = () => {
    const t = draft.trim();
    setDraft("");
    if (t && !items.includes(t)) onChange([...items, t]);
  };
  return (
    <span className="prop-chips">
      {items.map((i) => (
        <span key={i} className="prop-chip">
          {i}
          <button aria-label={`Remove ${i} from ${label}`} onClick={() => onChange(items.filter((x) => x !== i))}>
            ×
          </button>
        </span>
      ))}
      <input
        className="prop-input small"
        aria-label={`Add to ${label}`}
        placeholder={items.length ? "" : "Empty"}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === ",") {
            e.preventDefault();
            add();
          } else if (e.key === "Backspace" && !draft && items.length) onChange(items.slice(0, -1));
          else if (e.key === "Escape") {
            setDraft("");
            e.currentTarget.blur();
          }
        }}
        onBlur={add}
      />
    </span>
  );
}

function NewProperty({ fm, onDone }: { fm: F.FrontMatter | undefined; onDone: (key: string | null) => void }) {
  const [text, setText] = useState("");
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  // Focused after the press that opened it has settled (a field it blurred may re-render first).
  useLayoutEffect(() => {
    input.current?.focus();
    const id = requestAnimationFrame(() => document.activeElement !== input.current && input.current?.focus());
    return () => cancelAnimationFrame(id);
  }, []);
  const name = text.trim().replace(/\s+/g, "_");
  const present = !!fm?.fields.some((f) => f.key === name) || F.NEVER_SHOWN.has(name);
  const valid = F.isKey(name) && !present;
  const hint = !text.trim() ? "Enter to add · Esc to cancel" : present ? "This note has it already" : valid ? "Enter to add" : "Letters, digits, - and _";
  const finish = (key: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(key);
  };
  return (
    <div className="prop-new">
      <input
        ref={input}
        className="prop-input"
        aria-label="New property name"
        placeholder="Property name"
        spellCheck={false}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") finish(valid ? name : null);
          else if (e.key === "Escape") finish(null);
        }}
        onBlur={() => finish(valid ? name : null)}
      />
      <span className={`prop-hint${text.trim() && !valid ? " invalid" : ""}`}>{hint}</span>
    </div>
  );
}

function TagsRow({ tags, writable, onChange, onAddProperty }: { tags: string[]; writable: boolean; onChange: (tags: string[]) => void; onAddProperty?: () => void }) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState("");
  const [all, setAll] = useState<TagCount[]>([]);
  const [chosen, setChosen] = useState(-1);
  useEffect(() => {
    if (open) api.tags().then(setAll, () => setAll([]));
  }, [open]);
  const typed = draft.trim().toLowerCase().replace(/^#/, "");
  const suggestions = useMemo(() => {
    const fit = all.filter((t) => !tags.includes(t.tag) && t.tag.toLowerCase().includes(typed));
    return [...fit.filter((t) => t.tag.toLowerCase().startsWith(typed)), ...fit.filter((t) => !t.tag.toLowerCase().startsWith(typed))].slice(0, 6);
  }, [all, tags, typed]);
  const active = chosen >= 0 ? suggestions[chosen] : typed && suggestions[0]?.tag.toLowerCase().startsWith(typed) ? suggestions[0] : undefined;
  const add = (text: string) => {
    const t = normalizeTag(text);
    setDraft("");
    setChosen(-1);
    if (t && !tags.includes(t)) onChange([...tags, t]);
  };
  return (
    <div className="tags-row">
      {tags.map((t) => (
        <span key={t} className="tag-chip" style={tagStyle(t)}>
          {t.includes("/") && <span className="tag-parent">{t.slice(0, t.lastIndexOf("/") + 1)}</span>}
          {t.slice(t.lastIndexOf("/") + 1)}
          {writable && (
            <button aria-label={`Remove tag ${t}`} onClick={() => onChange(tags.filter((x) => x !== t))}>
              ×
            </button>
          )}
        </span>
      ))}
      {writable &&
        (open ? (
          <span className="tag-add">
            <input
              autoFocus
              className="prop-input small"
              aria-label="Add tag"
              placeholder="tag"
              value={draft}
              onChange={(e) => (setDraft(e.target.value), setChosen(-1))}
              onKeyDown={(e) => {
                if (e.key === "ArrowDown") setChosen((c) => Math.min(suggestions.length - 1, c + 1));
                else if (e.key === "ArrowUp") setChosen((c) => Math.max(-1, c - 1));
                else if (e.key === "Enter" || (e.key === "Tab" && draft)) add(active?.tag ?? draft);
                else if (e.key === ",") add(draft);
                else if (e.key === "Backspace" && !draft && tags.length) onChange(tags.slice(0, -1));
                else if (e.key === "Escape") setOpen(false);
                else return;
                e.preventDefault();
              }}
              onBlur={() => {
                if (draft.trim()) add(draft);
                setOpen(false);
              }}
            />
            {suggestions.length > 0 && (
              <span className="tag-suggestions" role="listbox" aria-label="Tag suggestions">
                {suggestions.map((s) => (
                  <span key={s.tag} role="option" aria-selected={s === active} className={`tag-suggestion${s === active ? " active" : ""}`} onPointerDown={(e) => (e.preventDefault(), add(s.tag))}>
                    <span className="tag-chip" style={tagStyle(s.tag)}>{s.tag}</span>
                    <span className="count">{s.count}</span>
                  </span>
                ))}
              </span>
            )}
          </span>
        ) : (
          <button className="link-btn" onClick={() => setOpen(true)}>
            Add tag
          </button>
        ))}
      {onAddProperty && (
        <button className="link-btn" onClick={onAddProperty}>
          Add property
        </button>
      )}
    </div>
  );
}
