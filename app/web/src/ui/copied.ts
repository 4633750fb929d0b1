// A copy to the clipboard that the button shows for a while ("Copied"); a failed copy changes
// nothing.
import { useEffect, useState } from "react";

export function useCopied(ms: number): [boolean, (text: string | (() => Promise<string>)) => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), ms);
    return () => clearTimeout(t);
  }, [copied, ms]);
  const copy = (text: string | (() => Promise<string>)) =>
    void Promise.resolve(typeof text === "string" ? text : text())
      .then((t) => navigator.clipboard.writeText(t))
      .then(
        () => setCopied(true),
        () => {},
      );
  return [copied, copy];
}
