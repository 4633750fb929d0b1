// The drawing of one lucide icon as its plain element list, for views drawn outside React (the
// editor's widgets).
declare module "lucide-react/dist/esm/icons/*.js" {
  export const __iconNode: [tag: string, attrs: Record<string, string>][];
}
