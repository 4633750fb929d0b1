// The one tooltip layer: the short help of any element with a data-tip text, after 500 ms, at
// once while another tip shows or one hid less than 300 ms ago. A text cut short with an ellipsis
// (`CLIPPED`) shows its whole text the same way while it is cut.
import { useEffect, useRef, useState } from "react";

type Shown = { el: HTMLElement; text: string; keys: string[]; instant: boolean };

// Texts that end in an ellipsis when they do not fit: the page's own (class "clip"), and the
// labels and details of the editor's completion list, which the editing component draws.
const CLIPPED = ".clip, .cm-completionLabel, .cm-completionDetail";

const isClipped = (el: HTMLElement) => el.scrollWidth > el.clientWidth + 1;

// The tip for what the pointer is over: the nearest clipped text, which shows itself whole (an
// input its value), or element with a data-tip text.
function tipAt(target: Element): { el: HTMLElement; text: string } | null {
  for (let el = target as HTMLElement | null; el && el !== document.body; el = el.parentElement) {
    if (el.matches(CLIPPED) && isClipped(el)) return { el, text: el instanceof HTMLInputElement ? el.value : (el.textContent ?? "") };
    if (el.dataset.tip !== undefined) return { el, text: el.dataset.tip };
  }
  return null;
}

// Focus that the page moves itself (a layer's first focus, the focus a closed layer hands back)
// is not the person's keyboard focus, though the browser shows it as such after a key: it shows
// no tooltip. A key that closed the cortex picker left its button's tooltip over the search box.
let quiet = false;
export function focusQuietly(el: HTMLElement): void {
  quiet = true;
  try {
    el.focus({ preventScroll: true });
  } finally {
    quiet = false;
  }
}

function keysOf(text: string | null): string[] {
  if (!text) return [];
  const out = text.split("+").filter(Boolean);
  if (text.endsWith("+") && text.length > 1 && !text.endsWith("++")) return out;
  if (text.endsWith("++")) out.push("+");
  return out;
}

export function Tooltips() {
  const [shown, setShown] = useState<Shown | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const state = useRef({ timer: 0 as number | undefined, hiddenAt: 0, silent: null as HTMLElement | null, shown: null as Shown | null, hide: () => {} });
  state.current.shown = shown;

  useEffect(() => {
    const s = state.current;
    const hide = () => {
      clearTimeout(s.timer);
      if (s.shown) s.hiddenAt = performance.now();
      setShown(null);
    };
    s.hide = hide;
    const show = (el: HTMLElement, text: string, soon: boolean) => {
      if (!text) return hide();
      clearTimeout(s.timer);
      const instant = !!s.shown || performance.now() - s.hiddenAt < 300;
      const go = () => setShown({ el, text, keys: keysOf(el.dataset.tipKeys ?? null), instant });
      if (instant || soon) go();
      else s.timer = window.setTimeout(go, 500);
    };
    const over = (e: PointerEvent) => {
      if (e.pointerType === "touch") return;
      const tip = tipAt(e.target as Element);
      // Only the pressed element stays silent; moving onto nothing with a tip hides the tip.
      if (tip && tip.el === s.silent) return;
      s.silent = null;
      if (!tip) return hide();
      if (s.shown?.el !== tip.el) show(tip.el, tip.text, false);
    };
    const focus = (e: FocusEvent) => {
      if (quiet) return;
      const el = (e.target as Element).closest?.<HTMLElement>("[data-tip]");
      if (el && el.matches(":focus-visible")) show(el, el.dataset.tip ?? "", true);
    };
    const press = (e: PointerEvent) => {
      s.silent = tipAt(e.target as Element)?.el ?? null;
      hide();
    };
    const key = () => {
      if (s.shown && !s.shown.el.matches(":focus-visible")) hide();
      else if (s.shown) hide();
    };
    window.addEventListener("pointerover", over);
    window.addEventListener("focusin", focus);
    window.addEventListener("focusout", hide);
    window.addEventListener("pointerdown", press, true);
    window.addEventListener("keydown", key, true);
    window.addEventListener("wheel", hide, { passive: true });
    window.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    document.documentElement.addEventListener("pointerleave", hide);
    return () => {
      window.removeEventListener("pointerover", over);
      window.removeEventListener("focusin", focus);
      window.removeEventListener("focusout", hide);
      window.removeEventListener("pointerdown", press, true);
      window.removeEventListener("keydown", key, true);
      window.removeEventListener("wheel", hide);
      window.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
      document.documentElement.removeEventListener("pointerleave", hide);
    };
  }, []);

  useEffect(() => {
    const tip = tipRef.current;
    if (!shown || !tip) return;
    if (!shown.el.isConnected) return setShown(null);
    const r = shown.el.getBoundingClientRect();
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    let top = r.bottom + 6;
    if (top + h > innerHeight - 8 && r.top - 6 - h >= 8) top = r.top - 6 - h;
    const left = Math.max(8, Math.min(r.left + r.width / 2 - w / 2, innerWidth - w - 8));
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
    tip.style.visibility = "visible";
  }, [shown]);

  // The element can leave the page while its tip shows (a list drawn anew, a notice that ends)
  // without a pointer or focus event, as the application's web view sends none: the tip goes too.
  useEffect(() => {
    if (!shown) return;
    const watch = new MutationObserver(() => {
      if (!shown.el.isConnected) state.current.hide();
    });
    watch.observe(document.body, { childList: true, subtree: true });
    return () => watch.disconnect();
  }, [shown]);

  if (!shown) return null;
  return (
    <div ref={tipRef} role="tooltip" className={`tooltip${shown.instant ? " instant" : ""}`} style={{ visibility: "hidden" }}>
      <span>{shown.text}</span>
      {shown.keys.map((k, i) => (
        <kbd key={i}>{k}</kbd>
      ))}
    </div>
  );
}
