// The full-window layer while a cortex opens, and a short "Open" after.
import { useEffect, useState } from "react";
import { useSwitching, type Switching } from "../state/shell";

export function SwitchOverlay() {
  const switching = useSwitching((s) => s.switching);
  const [last, setLast] = useState<Switching | null>(switching);
  const [phase, setPhase] = useState<"on" | "done" | "fading" | "gone">(switching ? "on" : "gone");
  useEffect(() => {
    if (switching) {
      setLast(switching);
      setPhase("on");
      return;
    }
    if (phase !== "on") return;
    // A failed switch opened nothing: the caller reports it, and the current cortex shows again.
    if (useSwitching.getState().failed) {
      setPhase("gone");
      return;
    }
    setPhase("done");
    const fade = setTimeout(() => setPhase("fading"), 350);
    const gone = setTimeout(() => setPhase("gone"), 700);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [switching]);
  if (phase === "gone" || !last) return null;
  const status = phase === "on" ? (last.phase === "opening" ? "Opening cortex" : "Loading notes") : "Open";
  return (
    <div className={`switch-overlay ${phase}`} role="status" aria-live="polite">
      <div className="switch-status">{status}</div>
      <h1>{last.name}</h1>
      <div className="switch-path">{last.path}</div>
    </div>
  );
}
