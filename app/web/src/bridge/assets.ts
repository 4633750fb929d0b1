// What kind of file an asset is, by its extension.
const TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  bmp: "image/bmp",
  svg: "image/svg+xml",
};

export function extension(path: string): string {
  const segment = path.slice(path.lastIndexOf("/") + 1);
  const dot = segment.lastIndexOf(".");
  return dot > 0 ? segment.slice(dot + 1).toLowerCase() : "";
}

export function mediaType(path: string): string {
  return isImage(path) ? TYPES[extension(path)] : "application/octet-stream";
}

export function isImage(path: string): boolean {
  return Object.hasOwn(TYPES, extension(path));
}
