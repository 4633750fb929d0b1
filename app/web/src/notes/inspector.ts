// The persisted inspector state ("quillvane.inspector"): whether notes show their cards, the
// folded cards, the local graph's reach and the cards' order.
import { INSPECTOR_DEFAULTS, readInspector, storedOrder, type InspectorState } from "../lib/inspector";
import { persisted } from "../state/persist";

export const useInspector = persisted<InspectorState>("quillvane.inspector", INSPECTOR_DEFAULTS, readInspector);

export function setCardsOpen(open: boolean): void {
  if (useInspector.getState().open !== open) useInspector.setState({ open });
}

export function toggleFold(id: string): void {
  useInspector.setState(({ folded }) => ({ folded: folded.includes(id) ? folded.filter((x) => x !== id) : [...folded, id] }));
}

export function setDepth(depth: 1 | 2 | 3): void {
  useInspector.setState({ depth });
}

// A column was dragged into a new order: its cards lead, other columns' cards keep their places.
export function setOrder(column: string[]): void {
  useInspector.setState(({ order }) => ({ order: storedOrder(column, order) }));
}
