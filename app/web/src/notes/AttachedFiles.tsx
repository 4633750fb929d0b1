// The strip of files a note links to, above its text: a thumbnail for each image (dashed when the
// file cannot be read), the extension for other files; a chip opens the file's view.
import { useEffect, useState } from "react";
import { extension, isImage } from "../bridge/assets";
import { openTab } from "../state/shell";
import { imageUrl } from "./files";

export function AttachedFiles({ files }: { files: string[] }) {
  if (!files.length) return null;
  return (
    <div className="attached" role="group" aria-label="Files in this note">
      {files.map((p) => (
        <FileChip key={p} path={p} />
      ))}
    </div>
  );
}

function FileChip({ path }: { path: string }) {
  const image = isImage(path);
  const [url, setUrl] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  useEffect(() => {
    if (!image) return;
    let live = true;
    imageUrl(path).then(
      (u) => live && (setUrl(u), setMissing(false)),
      () => live && setMissing(true),
    );
    return () => {
      live = false;
    };
  }, [path, image]);
  const name = path.slice(path.lastIndexOf("/") + 1);
  return (
    <button type="button" className={`attached-chip${missing ? " missing" : ""}`} data-tip={missing ? `${path} (not found)` : path} onClick={() => openTab({ kind: "asset", path })}>
      {image ? (
        <span className="attached-thumb">{url && <img src={url} alt="" draggable={false} />}</span>
      ) : (
        <span className="attached-ext">{extension(path).toUpperCase().slice(0, 4)}</span>
      )}
      <span className="attached-name">{name}</span>
    </button>
  );
}
