import { boot } from "./boot";

void boot(() => import("./MenuPage").then((m) => m.MenuPage));
