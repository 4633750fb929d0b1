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

// The cortex emblem: two overlapping square frames, each of four trapezoids whose faces alternate
// between the ribbon's front and back colours.
const EMBLEM: ["front" | "back", string][] = [
  ["back", "37.5,15 85,15 100,0 22.5,0"],
  ["front", "85,15 85,62.5 100,77.5 100,0"],
  ["back", "85,62.5 37.5,62.5 22.5,77.5 100,77.5"],
  ["front", "37.5,62.5 37.5,15 22.5,0 22.5,77.5"],
  ["front", "15,37.5 62.5,37.5 77.5,22.5 0,22.5"],
  ["back", "62.5,37.5 62.5,85 77.5,100 77.5,22.5"],
  ["front", "62.5,85 15,85 0,100 77.5,100"],
  ["back", "15,85 15,37.5 0,22.5 0,100"],
];

export function CortexEmblem({ size = 16, className = "" }: { size?: number; className?: string }) {
  return (
    <svg className={`cortex-icon ${className}`.trim()} width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" shapeRendering="geometricPrecision">
      {EMBLEM.map(([face, points]) => (
        <polygon key={points} className={face} points={points} />
      ))}
    </svg>
  );
}
