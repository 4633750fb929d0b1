// The "Search filters" popover of the sidebar search: types and tags as toggles that only edit the
// query text, so everything it shows is read back from that text.
import { Check, X } from "lucide-react";
import { useState, type RefObject } from "react";
import { checkedTypes, clearFilters, setTypes, tagState, tagStyle, toggleTag, TYPE_LIST, type NoteType } from "../lib/filterQuery";
import { Popover } from "../ui/layers";

const TAG_TIPS = { none: "Only notes with it", in: "Only notes without it", out: "Stop filtering by it" };

export function SearchFilters(p: {
  anchor: RefObject<HTMLElement | null>;
  ignore: RefObject<HTMLElement | null>[];
  query: string;
  setQuery: (q: string) => void;
  types: Map<NoteType, number>;
  tags: { tag: string; count: number }[];
  onClose: () => void;
}) {
  const [find, setFind] = useState("");
  const q = p.query;
  const cleared = clearFilters(q);
  const checked = checkedTypes(q);
  const needle = find.trim().toLowerCase().replace(/^#/, "");
  const shown = needle ? p.tags.filter((t) => t.tag.toLowerCase().includes(needle)) : p.tags;
  return (
    <Popover anchor={p.anchor} placement="bottom-start" offset={6} label="Search filters" className="graph-settings file-filters" onClose={p.onClose} ignore={p.ignore}>
      <div className="filters-head">
        <span>Filters</span>
        {cleared !== q.replace(/\s+/g, " ").trim() && (
          <button className="link" onClick={() => p.setQuery(cleared)}>
            Clear
          </button>
        )}
      </div>
      <div className="filters-section" role="group" aria-label="Type">
        <div className="filters-label">Type</div>
        {TYPE_LIST.map(({ type, label }) => {
          const on = checked.includes(type);
          return (
            <label key={type} className={`filters-type type-${type}`}>
              <input type="checkbox" checked={on} onChange={() => p.setQuery(setTypes(q, on ? checked.filter((t) => t !== type) : [...checked, type]))} />
              <span>{label}</span>
              <span className="count">{p.types.get(type) ?? 0}</span>
            </label>
          );
        })}
      </div>
      <div className="filters-section" role="group" aria-label="Tags">
        <div className="filters-label">
          Tags {p.tags.length > 0 && <span className="count">{needle ? `${shown.length} of ${p.tags.length}` : p.tags.length}</span>}
        </div>
        {p.tags.length > 8 && (
          <input className="filters-find" type="search" placeholder="Filter tags" aria-label="Filter tags" value={find} spellCheck={false} onChange={(e) => setFind(e.target.value)} />
        )}
        {shown.length === 0 ? (
          <p className="filters-empty">{needle ? "No matching tags" : "No tags yet"}</p>
        ) : (
          <div className="filters-tags">
            {shown.slice(0, 200).map(({ tag, count }) => {
              const state = tagState(q, tag);
              return (
                <button
                  key={tag}
                  className={`filters-tag${state ? ` ${state}` : ""}`}
                  aria-pressed={state === "in" ? true : state === "out" ? "mixed" : false}
                  data-tip={TAG_TIPS[state ?? "none"]}
                  style={tagStyle(tag)}
                  onClick={() => p.setQuery(toggleTag(q, tag))}
                >
                  {state === "in" ? <Check size={11} /> : state === "out" ? <X size={11} /> : null}
                  <span className="tag-name">
                    <span className="tag-hash">#</span>
                    {tag}
                  </span>
                  <span className="count">{count}</span>
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="filters-section">
        <div className="filters-label">Query</div>
        <p className="filters-hint">
          {["#rust", "tag:a,b", "-#draft", "type:fact", "status:accepted", "path:projects", "a OR b", "( … )"].map((x) => (
            <code key={x}>{x}</code>
          ))}
        </p>
      </div>
    </Popover>
  );
}
