// Put into the application's own page when it runs with QUILLVANE_APP_SELFTEST=1: one console
// line ("QVSHELL " and JSON) once the shell's panes are first drawn (the frame after they appear),
// with the time then, what the window shows, and any error the page threw before it; then a line
// ("QVDIALOG " and the dialog's name, or null) each time the open dialog changes; a line
// ("QVEDITOR " and {path, text}, the text null while the note loads) each time the note shown in
// the editor or its text changes; a line ("QVASK " and the AI view's greeting, turns, sources, chats and
// buttons with their centres in the window) each time that changes; a line ("QVWINDOW " and the
// page's size, the middle of the title bar's title area and the centre of each window control by
// its name) each time that changes; a line ("QVFOCUS " and the focused element's box in the
// window) each time that changes; a line ("QVTERM " and the shown terminal's rows as text, their
// ends trimmed) each time that changes; a line ("QVEVENT " and the event) for each answer event as
// it arrives from the application, before the page draws it; a line ("QVDICTATION " and true or
// false) each time the editor's "Listening…" indicator appears or goes; and a line ("QVGRAPH " and
// where the drawing is, what draws it and whether it failed) each time a memory graph drawing
// first comes to rest, and with "#lose-graph-context" in the page's address the first drawing's
// WebGL context is then lost for good, so the page must put a fresh drawing in its place; and a
// line ("QVCORTEX " and the label of the title bar's cortex button) each time that changes.
(() => {
  if (location.pathname.startsWith("/__test/")) return;
  const ANSWER_EVENTS = new Set(["step", "token", "discard", "sources", "session", "lit", "done", "error"]);
  // Channel messages pass through the bridge channel's `onmessage`, which its constructor assigns:
  // an accessor on the prototype takes that assignment and reports each answer event on its way.
  const channel = window.__QUILLVANE__?.Channel?.prototype;
  if (channel) {
    const inner = new WeakMap();
    Object.defineProperty(channel, "onmessage", {
      set(f) {
        inner.set(this, f);
      },
      get() {
        const f = inner.get(this);
        return (m) => {
          if (m && typeof m === "object" && ANSWER_EVENTS.has(m.kind)) console.log("QVEVENT " + JSON.stringify(m));
          return f?.(m);
        };
      },
    });
  }
  const errors = [];
  addEventListener("error", (e) => errors.push(String(e.message)));
  addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));
  const box = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  };
  const drawn = () => {
    const painted_at_ms = performance.timeOrigin + performance.now();
    const text = (selector) => document.querySelector(selector)?.textContent?.trim() ?? null;
    console.log("QVSHELL " + JSON.stringify({
      painted_at_ms,
      since_start_ms: performance.now(),
      theme: document.documentElement.dataset.theme ?? null,
      panes: document.querySelectorAll(".pane").length,
      graph: box(document.querySelector(".graph-pane .graph-view")),
      notes: box(document.querySelector(".pane:not(.graph-pane)")),
      title: text(".titlebar-title"),
      errors,
    }));
  };
  let shown = false;
  let dialog = null;
  const watch = new MutationObserver(() => {
    if (!shown && document.querySelector(".pane-head")) {
      shown = true;
      requestAnimationFrame(() => setTimeout(drawn, 0));
    }
    const now = document.querySelector("[role=dialog]")?.getAttribute("aria-label") ?? null;
    if (shown && now !== dialog) {
      dialog = now;
      // once the dialog's entrance (or exit) has run and the frame after it is drawn
      const moving = document.getAnimations().map((a) => a.finished.catch(() => {}));
      void Promise.all(moving).then(() => requestAnimationFrame(() => setTimeout(() => console.log("QVDIALOG " + JSON.stringify(now)), 0)));
    }
  });
  watch.observe(document, { childList: true, subtree: true });

  const restedGraphs = new WeakSet();
  let graphCount = 0;
  let lostGraph = false;
  const graphWatch = new MutationObserver(() => {
    for (const g of document.querySelectorAll(".graph-pane .graph")) {
      if (g.dataset.settled !== "true" || restedGraphs.has(g)) continue;
      restedGraphs.add(g);
      const n = ++graphCount;
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const canvas = g.querySelector(".graph-canvas");
        const gl = canvas.getContext("webgl2");
        const info = gl?.getExtension("WEBGL_debug_renderer_info");
        console.log("QVGRAPH " + JSON.stringify({
          n,
          rect: box(canvas),
          renderer: gl ? String(info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER)) : null,
          failed: !!document.querySelector(".graph-failed"),
          frames: Number(g.dataset.frames ?? 0),
          errors,
        }));
        if (location.hash === "#lose-graph-context" && !lostGraph) {
          lostGraph = true;
          gl?.getExtension("WEBGL_lose_context")?.loseContext();
        }
      }));
    }
  });
  graphWatch.observe(document, { attributes: true, attributeFilter: ["data-settled"], subtree: true });

  const visible = (el) => !!el && el.getClientRects().length > 0 && !el.closest("[hidden]");
  const centre = (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  };
  // The editor's document as CodeMirror holds it (its view hangs on the content element); the
  // drawn lines would lose the Markdown the live preview hides.
  const editorText = (editor) => {
    const content = editor.querySelector(".cm-content");
    const view = content?.cmTile?.root?.view;
    if (view) return view.state.doc;
    return content ? [...content.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n") : null;
  };
  let editorDoc = null;
  let editorPath = null;
  const reportEditor = () => {
    const editors = [...document.querySelectorAll(".note-editor")].filter(visible);
    const editor = editors.find((e) => e.closest(".pane.focused")) ?? editors[0];
    const path = editor?.dataset.path ?? null;
    const doc = editor ? editorText(editor) : null;
    if (path === editorPath && doc === editorDoc) return;
    editorPath = path;
    editorDoc = doc;
    console.log("QVEDITOR " + JSON.stringify({ path, text: doc === null ? null : doc.toString() }));
  };
  let ask = "";
  const reportAsk = () => {
    const view = document.querySelector(".side-view.ask");
    if (!visible(view)) return;
    const text = (el, selector) => el.querySelector(selector)?.textContent ?? null;
    const state = {
      title: text(view, ".chat-title"),
      greeting: text(view, ".greeting"),
      turns: [...view.querySelectorAll(".turn")].map((t) => ({
        question: text(t, ".question"),
        reply: text(t, ".reply"),
        state: [...t.classList].find((c) => c !== "turn") ?? null,
      })),
      sources: [...view.querySelectorAll(".sources .source")].filter(visible).map((s) => ({ title: text(s, ".source-title"), ...centre(s) })),
      chats: [...view.querySelectorAll(".recent-chat, .chat-open")].filter(visible).map((c) => ({ title: text(c, ".recent-title, .chat-row-title"), ...centre(c) })),
      buttons: [...view.querySelectorAll(".turn-action")].filter(visible).map((b) => ({ label: b.textContent.trim(), ...centre(b) })),
    };
    const json = JSON.stringify(state);
    if (json === ask) return;
    ask = json;
    console.log("QVASK " + json);
  };
  let windowControls = "";
  const reportWindow = () => {
    const bar = document.querySelector(".titlebar");
    const title = document.querySelector(".titlebar-title");
    const controls = [...document.querySelectorAll(".window-controls button")];
    if (!visible(bar) || !title || !controls.length) return;
    const json = JSON.stringify({
      width: innerWidth,
      height: innerHeight,
      bar: { x: centre(title).x, y: centre(bar).y },
      controls: Object.fromEntries(controls.map((b) => [b.getAttribute("aria-label"), centre(b)])),
    });
    if (json === windowControls) return;
    windowControls = json;
    console.log("QVWINDOW " + json);
  };
  // Where the focus is: the focused element's box within the window, for measures that watch the
  // window's pixels where typed text appears.
  let focusBox = "";
  const reportFocus = () => {
    const el = document.activeElement;
    if (!el || el === document.body) return;
    const r = el.getBoundingClientRect();
    const x = Math.max(0, Math.floor(r.left)), y = Math.max(0, Math.floor(r.top));
    const box = {
      element: el.classList[0] ?? el.tagName.toLowerCase(),
      x,
      y,
      width: Math.max(0, Math.min(innerWidth, Math.ceil(r.right)) - x),
      height: Math.max(0, Math.min(innerHeight, Math.ceil(r.bottom)) - y),
    };
    const json = JSON.stringify(box);
    if (json === focusBox) return;
    focusBox = json;
    console.log("QVFOCUS " + json);
  };
  let terminalText = null;
  const reportTerminal = () => {
    const rows = [...document.querySelectorAll(".term-pane .xterm-rows")].find(visible);
    const text = rows ? [...rows.children].map((r) => r.textContent.replace(/\s+$/, "")).join("\n").replace(/\n+$/, "") : null;
    if (text === terminalText) return;
    terminalText = text;
    console.log("QVTERM " + JSON.stringify(text));
  };
  let listening = false;
  const reportDictation = () => {
    const now = visible(document.querySelector(".dictation-listening"));
    if (now === listening) return;
    listening = now;
    console.log("QVDICTATION " + now);
  };
  // The title bar names the cortex once the settings have answered, which can be after the panes
  // are first drawn.
  let cortexLabel = null;
  const reportCortex = () => {
    const label = document.querySelector("[aria-label^='Cortex: ']")?.getAttribute("aria-label") ?? null;
    if (label === null || label === cortexLabel) return;
    cortexLabel = label;
    console.log("QVCORTEX " + JSON.stringify(label));
  };
  setInterval(() => {
    if (!shown) return;
    reportCortex();
    reportTerminal();
    reportEditor();
    reportAsk();
    reportWindow();
    reportFocus();
    reportDictation();
  }, 100);
})();
