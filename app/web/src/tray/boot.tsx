// Starts a tray page: outside the tray program (a plain browser on the demo server) the stand-in
// tray goes in first, as the program's transport is read when the bridge loads; then the shared
// tokens, so the first render already wears the theme; then the page's one component.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

export async function boot(load: () => Promise<ComponentType>): Promise<void> {
  if (!window.__QUILLVANE__ && /^https?:$/.test(location.protocol)) (await import("./fakeTray")).installFakeTray();
  await import("./tokens");
  const Page = await load();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
