// The file tab: a file of the assets folder, an image shown whole (through the notes' image cache)
// or a card with its extension, and the button that opens it in its default program. Loaded with
// the first file tab, as the editor's modules it shares are.
import { useEffect, useState } from "react";
import { api } from "../bridge/facade";
import { isImage } from "../bridge/assets";
import { fileBadge } from "../lib/noteFiles";
import { imageUrl } from "./files";
import "./tabViews.css";

export function FileView({ path }: { path: string }) {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const image = isImage(path);
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setError(null);
    setUrl(null);
    if (!image) return;
    let live = true;
    imageUrl(path).then(
      (u) => live && setUrl(u),
      (e) => live && setError(message(e)),
    );
    return () => void (live = false);
  }, [path, image]);

  const openOutside = () => api.openAsset(path).catch((e) => setError(message(e)));
  return (
    <div className="file-view">
      <div className="file-bar">
        <span className="file-path" data-tip={path}>
          {path}
        </span>
        <button className="btn small" onClick={() => void openOutside()}>
          Open in default app
        </button>
      </div>
      <div className="file-body">
        {error ? (
          <p className="file-error">
            Couldn't open {name}: {error}
          </p>
        ) : image ? (
          url && <img src={url} alt={name} onError={() => setError("the image can't be shown")} />
        ) : (
          <div className="file-card">
            <span className="file-ext">{fileBadge(name)}</span>
            <span className="file-name">{name}</span>
          </div>
        )}
      </div>
    </div>
  );
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
