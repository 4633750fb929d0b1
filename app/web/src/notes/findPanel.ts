// Find and replace in a note: a panel at the top of the text in place of the editor's own search
// panel, with the three toggles, the match count, and a replace row that read-only notes never
// show. The editor's search keys stay, except Ctrl+G (the graph's); Ctrl+H opens the replace row.
import {
  closeSearchPanel, findNext, findPrevious, getSearchQuery, openSearchPanel, replaceAll, replaceNext, search, searchKeymap, SearchQuery, setSearchQuery,
} from "@codemirror/search";
import { type Extension } from "@codemirror/state";
import { EditorView, keymap, type Panel, type ViewUpdate } from "@codemirror/view";
import { FIND_LIMIT, findCountText } from "../lib/find";
import "./editing.css";
import { mac } from "../state/commands";

const panels = new WeakMap<EditorView, FindPanel>();

type Toggle = "caseSensitive" | "wholeWord" | "regexp";

function el<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Record<string, string>, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(text: string, name: string, keys: string, run: () => void, label = name): HTMLButtonElement {
  const b = el("button", { type: "button", class: "find-btn", "aria-label": label, "data-tip": name, "data-tip-keys": keys }, text);
  b.addEventListener("mousedown", (e) => e.preventDefault());
  b.addEventListener("click", run);
  return b;
}

const alt = (k: string) => (mac ? `⌥+${k}` : `Alt+${k}`);

class FindPanel implements Panel {
  readonly dom: HTMLElement;
  readonly top = true;
  private readonly find: HTMLInputElement;
  private readonly replace: HTMLInputElement;
  private readonly replaceRow: HTMLElement;
  private readonly count: HTMLElement;
  private readonly toggles: Record<Toggle, HTMLButtonElement>;
  private readonly opener?: HTMLButtonElement;
  private query: SearchQuery;

  constructor(private readonly view: EditorView) {
    this.query = getSearchQuery(view.state);
    const writable = !view.state.readOnly;
    this.dom = el("div", { class: "find-panel", role: "search" });
    const first = el("div", { class: "find-row" });
    if (writable) {
      this.opener = button("›", "Toggle replace", mac ? "⌘+H" : "Ctrl+H", () => this.showReplace(this.replaceRow.hidden));
      this.opener.classList.add("find-opener");
      first.append(this.opener);
    }
    this.find = el("input", { type: "text", class: "find-input", placeholder: "Find", "aria-label": "Find", "main-field": "true", spellcheck: "false", autocomplete: "off", autocorrect: "off", autocapitalize: "off" });
    this.find.value = this.query.search;
    const toggle = (text: string, name: string, key: string, which: Toggle) => {
      const b = button(text, name, alt(key), () => this.flip(which));
      b.classList.add("find-toggle");
      return b;
    };
    this.toggles = {
      caseSensitive: toggle("Aa", "Match case", "C", "caseSensitive"),
      wholeWord: toggle("W", "Whole word", "W", "wholeWord"),
      regexp: toggle(".*", "Regular expression", "R", "regexp"),
    };
    const field = el("div", { class: "find-field" });
    field.append(this.find, this.toggles.caseSensitive, this.toggles.wholeWord, this.toggles.regexp);
    this.count = el("span", { class: "find-count", "aria-live": "polite" });
    first.append(
      field,
      this.count,
      button("↑", "Previous match", "Shift+Enter", () => findPrevious(view)),
      button("↓", "Next match", "Enter", () => findNext(view)),
      button("×", "Close", "Esc", () => this.close()),
    );
    this.replaceRow = el("div", { class: "find-row find-replace" });
    this.replaceRow.hidden = true;
    this.replace = el("input", { type: "text", class: "find-input", placeholder: "Replace", "aria-label": "Replace", spellcheck: "false", autocomplete: "off" });
    this.replace.value = this.query.replace;
    this.replaceRow.append(
      this.replace,
      button("Replace", "Replace", "Enter", () => replaceNext(view)),
      button("All", "Replace all", mac ? "⌘↩" : "Ctrl+Enter", () => replaceAll(view), "Replace all"),
    );
    this.dom.append(first, this.replaceRow);
    for (const input of [this.find, this.replace]) input.addEventListener("input", () => this.commit());
    this.dom.addEventListener("keydown", (e) => this.key(e));
    this.showToggles();
    this.recount();
    panels.set(view, this);
  }

  mount() {
    this.find.focus();
    this.find.select();
  }

  destroy() {
    panels.delete(this.view);
  }

  update(u: ViewUpdate) {
    const q = getSearchQuery(u.state);
    const changed = !q.eq(this.query);
    if (changed) {
      this.query = q;
      if (this.find.value !== q.search) this.find.value = q.search;
      if (this.replace.value !== q.replace) this.replace.value = q.replace;
      this.showToggles();
    }
    if (changed || u.docChanged || u.selectionSet) this.recount();
  }

  showReplace(show: boolean) {
    if (this.view.state.readOnly) return;
    this.replaceRow.hidden = !show;
    this.opener?.setAttribute("aria-expanded", String(show));
    this.opener?.classList.toggle("open", show);
    if (show) this.replace.focus();
  }

  private close() {
    closeSearchPanel(this.view);
    this.view.focus();
  }

  private flip(which: Toggle) {
    this.toggles[which].setAttribute("aria-pressed", String(this.toggles[which].getAttribute("aria-pressed") !== "true"));
    this.commit();
  }

  private showToggles() {
    for (const k of Object.keys(this.toggles) as Toggle[]) this.toggles[k].setAttribute("aria-pressed", String(!!this.query[k]));
  }

  private commit() {
    const pressed = (k: Toggle) => this.toggles[k].getAttribute("aria-pressed") === "true";
    const q = new SearchQuery({
      search: this.find.value,
      replace: this.replace.value,
      caseSensitive: pressed("caseSensitive"),
      wholeWord: pressed("wholeWord"),
      regexp: pressed("regexp"),
    });
    // The panel's update takes the new query in and recounts.
    if (!q.eq(getSearchQuery(this.view.state))) this.view.dispatch({ effects: setSearchQuery.of(q) });
  }

  private recount() {
    const q = this.query;
    let count = 0;
    let current: number | undefined;
    if (q.search && q.valid) {
      const main = this.view.state.selection.main;
      const cursor = q.getCursor(this.view.state);
      for (let m = cursor.next(); !m.done && count < FIND_LIMIT; m = cursor.next()) {
        count++;
        if (m.value.from === main.from && m.value.to === main.to) current = count;
      }
    }
    const shown = findCountText({ empty: !q.search, valid: q.valid, count, current });
    this.count.textContent = shown.text;
    this.dom.classList.toggle("no-match", shown.none);
  }

  private key(e: KeyboardEvent) {
    const mod = mac ? e.metaKey : e.ctrlKey;
    const k = e.key.toLowerCase();
    const code = e.code;
    if (e.key === "Escape") this.close();
    else if (e.key === "Enter" && e.target === this.replace) (mod ? replaceAll : replaceNext)(this.view);
    else if (e.key === "Enter" && e.target === this.find) (e.shiftKey ? findPrevious : findNext)(this.view);
    else if (mod && !e.shiftKey && !e.altKey && k === "f") {
      this.showReplace(false);
      this.find.focus();
      this.find.select();
    } else if (mod && !e.shiftKey && !e.altKey && k === "h") this.showReplace(true);
    else if (e.altKey && !mod && code === "KeyC") this.flip("caseSensitive");
    else if (e.altKey && !mod && code === "KeyW") this.flip("wholeWord");
    else if (e.altKey && !mod && code === "KeyR") this.flip("regexp");
    else return;
    e.preventDefault();
    e.stopPropagation();
  }
}

// `open_replace`: the panel with its replace row (just the panel on a read-only note).
export function openReplace(view: EditorView): boolean {
  openSearchPanel(view);
  panels.get(view)?.showReplace(true);
  return true;
}

export function openFind(view: EditorView): boolean {
  openSearchPanel(view);
  return true;
}

export function findPanel(): Extension {
  return [
    search({ top: true, createPanel: (view) => new FindPanel(view) }),
    keymap.of([...searchKeymap.filter((b) => b.key !== "Mod-g"), { key: "Mod-h", preventDefault: true, run: openReplace }]),
  ];
}
