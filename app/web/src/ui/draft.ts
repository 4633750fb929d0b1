// The text of a field being edited over a stored value: it starts as the value, and starts again
// from it whenever the value changes, in the very render that brings the new value. Reset in an
// effect, a field showed its old draft until after the next paint, and a blur in between
// committed that old draft over the new value.
import { useState } from "react";

export function useDraft(value: string): [string, (draft: string) => void] {
  const [state, setState] = useState({ value, draft: value });
  if (state.value !== value) {
    setState({ value, draft: value });
    return [value, (draft) => setState({ value, draft })];
  }
  return [state.draft, (draft) => setState((s) => ({ value: s.value, draft }))];
}
