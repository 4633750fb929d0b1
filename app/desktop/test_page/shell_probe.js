// Put into the application's own page when it runs with QUILLVANE_APP_SELFTEST=1: one console
// line ("QVSHELL " and JSON) once the shell's panes are first drawn (the frame after they appear),
// with the time then, what the window shows, and any error the page threw before it; then a line
// ("QVDIALOG " and the dialog's name, or null) each time the open dialog changes.
(() => {
  if (location.pathname.startsWith("/__test/")) return;
  const errors = [];
  addEventListener("error", (e) => errors.push(String(e.message)));
  addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));
  const drawn = () => {
    const painted_at_ms = performance.timeOrigin + performance.now();
    const text = (selector) => document.querySelector(selector)?.textContent?.trim() ?? null;
    console.log("QVSHELL " + JSON.stringify({
      painted_at_ms,
      since_start_ms: performance.now(),
      theme: document.documentElement.dataset.theme ?? null,
      cortex: document.querySelector("[aria-label^='Cortex: ']")?.getAttribute("aria-label") ?? null,
      panes: document.querySelectorAll(".pane").length,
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
})();
