import { boot } from "./boot";

void boot(() => import("./PillPage").then((m) => m.PillPage));
