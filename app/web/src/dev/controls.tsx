// The developer panel's small controls: a titled section, a check box and a clamped number field.
import type { ReactNode } from "react";

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="dev-section" aria-label={title}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function Check({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="dev-check">
      <input type="checkbox" checked={on} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

export function NumberField({ label, value, min, max, step = 1, onChange, onEnter }: { label: string; value: number; min: number; max: number; step?: number; onChange: (n: number) => void; onEnter?: () => void }) {
  return (
    <label className="dev-field">
      {label}
      <input
        className="field"
        type="number"
        value={value}
        min={min}
        max={max}
        step={step}
        onChange={(e) => {
          const n = Number(e.target.value);
          if (Number.isFinite(n)) onChange(Math.min(max, Math.max(min, n)));
        }}
        onKeyDown={(e) => e.key === "Enter" && onEnter?.()}
      />
    </label>
  );
}

export function TextField({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <label className="dev-field">
      {label}
      <input className="field" value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
