// The overlay pill: a thin bar at the bottom of the screen that grows into a "Quick note" button
// when the pointer comes near. It measures its stage once and asks the program for that size.
import { NotebookPen } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import { shortcutKeys } from "../lib/keys";
import { tray } from "./bridge";
import { physical } from "./menuModel";
import { mac } from "./tokens";
import "./pill.css";

const KEYS = shortcutKeys("Ctrl+Alt+N", mac);

export function PillPage() {
  const stage = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = stage.current!.getBoundingClientRect();
    tray.pillFit(physical(box.width, devicePixelRatio), physical(box.height, devicePixelRatio)).catch(() => {});
  }, []);
  return (
    <div className="pill-stage" ref={stage}>
      <button type="button" className="pill" title="Quick note. Hide this from the tray menu (Show overlay)." onClick={() => void tray.pillOpen().catch(() => {})}>
        <span className="pill-content">
          <NotebookPen size={14} />
          <span className="pill-label">Quick note</span>
          <span className="pill-keys">
            {KEYS.map((k) => (
              <kbd key={k}>{k}</kbd>
            ))}
          </span>
        </span>
      </button>
    </div>
  );
}
