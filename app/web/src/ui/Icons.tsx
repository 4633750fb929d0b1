// The product's own drawings: the wordmark and the cortex icon.
export function Wordmark({ base }: { base: "dark" | "light" }) {
  const ink = base === "dark" ? "#f2f2f0" : "#161616";
  return (
    <svg className="wordmark" viewBox="0 0 240 56" role="img" aria-label="Quillvane">
      <path d="M14 42 C 22 18, 34 10, 46 14" fill="none" stroke={ink} strokeWidth="3" strokeLinecap="round" />
      <circle cx="48" cy="14" r="6" fill="var(--c-lime)" />
      <text x="64" y="38" fill={ink} fontFamily="var(--serif)" fontSize="30" fontStyle="italic">Quillvane</text>
    </svg>
  );
}

export function CortexIcon({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <path d="M2 12 C 4 6, 8 3, 12 4" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
      <circle cx="12.5" cy="4" r="2.2" fill="var(--accent)" />
      <circle cx="4" cy="12" r="1.4" fill="currentColor" />
    </svg>
  );
}
