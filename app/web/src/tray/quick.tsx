import { boot } from "./boot";

void boot(() => import("./QuickPage").then((m) => m.QuickPage));
