// The sidebar: the three side views (only the chosen one shows) and its resizable edge.
import { AskPanel } from "../ask/AskPanel";
import { Calendar } from "../notes/Calendar";
import { Explorer } from "../notes/Explorer";
import { followPointer } from "./pointer";
import { clampWidth, SIDE_VIEWS, SIDE_WIDTH, useLiveWidth, useSide } from "../state/side";

export function Sidebar() {
  const { view, collapsed } = useSide();
  return (
    <aside className="sidebar" inert={collapsed} aria-label="Sidebar">
      {SIDE_VIEWS.map((v) =>
        v.id === "explorer" ? (
          <Explorer key={v.id} shown={v.id === view} />
        ) : v.id === "calendar" ? (
          <Calendar key={v.id} shown={v.id === view} />
        ) : (
          <AskPanel key={v.id} shown={v.id === view && !collapsed} />
        ),
      )}
      <SidebarEdge />
    </aside>
  );
}

function SidebarEdge() {
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    const start = e.clientX;
    const width = useSide.getState().width;
    followPointer(
      "resizing-col",
      (m) => useLiveWidth.setState({ width: clampWidth(width + m.clientX - start) }),
      () => {
        const live = useLiveWidth.getState().width;
        if (live !== null) useSide.setState({ width: live });
        useLiveWidth.setState({ width: null });
      },
    );
  };
  return (
    <div
      className="sidebar-edge"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize the sidebar"
      data-tip="Drag to resize, double-click to reset"
      onPointerDown={onPointerDown}
      onDoubleClick={() => useSide.setState({ width: SIDE_WIDTH })}
    />
  );
}
