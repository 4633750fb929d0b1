// The tray pages' demo, tray-demo.html?page=quick (or menu, pill): the stand-in tray takes the
// program's place, then the page starts as in its own document. The pages the tray program
// stores never load this.
import { installFakeTray } from "./fakeTray";

const PAGES = {
  quick: { title: "Quick note", body: "quick-body", start: () => import("./quick") },
  menu: { title: "Quillvane", body: "tray-menu-body", start: () => import("./menu") },
  pill: { title: "Quillvane overlay", body: "pill-body", start: () => import("./pill") },
};

const name = new URLSearchParams(location.search).get("page");
const page = PAGES[name as keyof typeof PAGES] ?? PAGES.quick;
installFakeTray();
document.title = page.title;
document.body.className = page.body;
void page.start();
