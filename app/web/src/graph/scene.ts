// The GPU scene of the memory graph: four layers (links, notes, ripples, sparks) of instances
// drawn in that order on a WebGL 2 canvas. The engine owns the instance arrays and marks what it
// changed; the scene uploads marked arrays before the next draw.
//
// Each instance is a quad of four vertices drawn as two indexed triangles in one draw call, its
// attributes repeated at each of its vertices, rather than through instanced drawing: the
// software renderers (SwiftShader in Chromium, llvmpipe under Xvfb) set up every instance of an
// instanced draw as a draw of its own, which made a 10,000-note graph ten times slower to draw.
// Notes are drawn as points instead (one vertex each, a quarter of the vertex work, which is most
// of a resting frame's cost on those renderers) whenever every note fits in the largest point the
// renderer draws; the quads, filled from the same arrays, serve when one may not.
import * as S from "./shaders";
import { margins, StillPicture, type View } from "./still";

type Attr = { name: string; size: number; data: Float32Array; group: number; offset: number; version: number };
// The attributes of a layer's vertices, interleaved in one buffer per group: the software
// renderers fetch every attribute stream of every vertex on its own, which cost more than the
// vertex programs themselves (a 10,000-note graph's links took 50 ms a frame with eight streams).
// Positions form a group of their own, as they change far more often than the rest.
type Group = { stride: number; buffer: WebGLBuffer | null; packed: Float32Array; dirty: boolean };

// The instance arrays of a layer, which one or two ways of drawing it read.
class Instances {
  attrs = new Map<string, Attr>();
  count = 0;

  // `spec` names each attribute, its size, and 1 for the positions' group (0 for the rest).
  constructor(spec: [string, number, number?][]) {
    for (const [name, size, group = 0] of spec) this.attrs.set(name, { name, size, data: new Float32Array(0), group, offset: 0, version: 1 });
  }

  resize(count: number): void {
    this.count = count;
    for (const a of this.attrs.values()) {
      a.data = new Float32Array(count * a.size);
      a.version++;
    }
  }

  get(name: string): Float32Array {
    return this.attrs.get(name)!.data;
  }

  mark(name: string): void {
    this.attrs.get(name)!.version++;
  }

  // Changes whenever the instances do, or only the attributes `names` when given (versions only
  // grow).
  version(names?: string[]): string {
    let sum = 0;
    for (const a of this.attrs.values()) if (!names || names.includes(a.name)) sum += a.version;
    return `${this.count}:${sum}`;
  }
}

// One way of drawing a layer's instances: as quads of `corners`, or as points when there are none.
class Layer {
  program: WebGLProgram;
  vao: WebGLVertexArrayObject;
  uniforms = new Map<string, WebGLUniformLocation | null>();
  private groups: Group[];
  private offsets = new Map<string, number>();
  private packedVersion = new Map<string, number>();
  private packedCount = -1;
  private indexBuffer: WebGLBuffer | null = null;
  private shape = 0; // instances the index buffer is made for
  // The quads of some of the instances (drawSome), and the key they were picked for.
  private some: { buffer: WebGLBuffer | null; count: number; key: string } | null = null;
  private verts: number; // vertices per instance

  constructor(
    private gl: WebGL2RenderingContext,
    vs: string,
    fs: string,
    private corners: Float32Array | null,
    readonly items: Instances,
  ) {
    this.verts = corners ? 4 : 1;
    this.program = link(gl, vs, fs);
    this.vao = gl.createVertexArray()!;
    gl.bindVertexArray(this.vao);
    this.groups = [0, 1].map(() => ({ stride: 0, buffer: gl.createBuffer(), packed: new Float32Array(0), dirty: true }));
    // The quad's corner leads the first group.
    if (corners) this.groups[0].stride = 2;
    for (const a of items.attrs.values()) {
      const g = this.groups[a.group];
      this.offsets.set(a.name, g.stride);
      g.stride += a.size;
    }
    const point = (name: string, size: number, group: number, offset: number) => {
      const loc = gl.getAttribLocation(this.program, name);
      if (loc < 0) return;
      const g = this.groups[group];
      gl.bindBuffer(gl.ARRAY_BUFFER, g.buffer);
      gl.enableVertexAttribArray(loc);
      gl.vertexAttribPointer(loc, size, gl.FLOAT, false, 4 * g.stride, 4 * offset);
    };
    if (corners) point("aCorner", 2, 0, 0);
    for (const a of items.attrs.values()) point(a.name, a.size, a.group, this.offsets.get(a.name)!);
    if (corners) {
      this.indexBuffer = gl.createBuffer();
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, this.indexBuffer);
    }
    gl.bindVertexArray(null);
  }

  get count(): number {
    return this.items.count;
  }

  get(name: string): Float32Array {
    return this.items.get(name);
  }

  mark(name: string): void {
    this.items.mark(name);
  }

  resize(count: number): void {
    this.items.resize(count);
  }

  uniform(name: string): WebGLUniformLocation | null {
    if (!this.uniforms.has(name)) this.uniforms.set(name, this.gl.getUniformLocation(this.program, name));
    return this.uniforms.get(name)!;
  }

  // The two triangles (0 1 2, 2 1 3) of every quad; the buffer only grows.
  private shapeFor(count: number): void {
    if (count <= this.shape) return;
    const gl = this.gl;
    const shape = Math.max(count, 2 * this.shape, 16);
    const index = new Uint32Array(shape * 6);
    // Element by element, as the corners below: an array of six for each quad and a view of the
    // corners for each vertex were, at 30,000 links, 30,000 arrays and 120,000 views made for the
    // first frame.
    for (let i = 0; i < shape; i++) quadAt(index, 6 * i, 4 * i);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, this.indexBuffer);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, index, gl.STATIC_DRAW);
    this.shape = shape;
  }

  // Brings the groups up to the instances: a new count makes them anew, a changed attribute has
  // its values written into its group, at each of the instance's vertices.
  private pack(): void {
    const count = this.count;
    const verts = this.verts;
    if (count !== this.packedCount) {
      this.packedCount = count;
      this.packedVersion.clear();
      this.groups.forEach((g, k) => {
        if (!g.stride) return;
        g.packed = new Float32Array(count * verts * g.stride);
        g.dirty = true;
        const corners = this.corners;
        if (k === 0 && corners) {
          for (let o = 0; o < verts * count; o++) {
            g.packed[o * g.stride] = corners[2 * (o & 3)];
            g.packed[o * g.stride + 1] = corners[2 * (o & 3) + 1];
          }
        }
      });
    }
    for (const a of this.items.attrs.values()) {
      if (this.packedVersion.get(a.name) === a.version) continue;
      this.packedVersion.set(a.name, a.version);
      const g = this.groups[a.group];
      const { size, data } = a;
      const offset = this.offsets.get(a.name)!;
      const { stride, packed } = g;
      for (let i = 0; i < count; i++) {
        const at = i * size;
        for (let v = 0, o = verts * i * stride + offset; v < verts; v++, o += stride) for (let c = 0; c < size; c++) packed[o + c] = data[at + c];
      }
      g.dirty = true;
    }
  }

  // Draws the quads of the instances `keep` picks: those it picked for the last call with the
  // same `key`, when there was one.
  drawSome(shared: Shared, key: string, keep: (i: number) => boolean): void {
    if (!this.corners) return this.draw(shared);
    const gl = this.gl;
    if (this.some?.key !== key) {
      const index = new Uint32Array(this.count * 6);
      let n = 0;
      for (let i = 0; i < this.count; i++) {
        if (!keep(i)) continue;
        quadAt(index, n, 4 * i);
        n += 6;
      }
      const buffer = this.some?.buffer ?? gl.createBuffer();
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, index.subarray(0, n), gl.DYNAMIC_DRAW);
      this.some = { buffer, count: n, key };
    }
    this.draw(shared, this.some);
  }

  draw(shared: Shared, some: { buffer: WebGLBuffer | null; count: number } | null = null): void {
    if (!this.count) return;
    const gl = this.gl;
    gl.useProgram(this.program);
    gl.bindVertexArray(this.vao);
    if (this.corners) {
      this.shapeFor(this.count);
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, some ? some.buffer : this.indexBuffer);
    }
    this.pack();
    for (const g of this.groups) {
      if (!g.dirty || !g.stride) continue;
      gl.bindBuffer(gl.ARRAY_BUFFER, g.buffer);
      gl.bufferData(gl.ARRAY_BUFFER, g.packed, gl.DYNAMIC_DRAW);
      g.dirty = false;
    }
    for (const k in shared) {
      const u = this.uniform(k);
      if (u === null) continue;
      const v = shared[k as keyof Shared];
      if (typeof v !== "number") {
        if (v.length === 3) gl.uniform3f(u, v[0], v[1], v[2]);
        else gl.uniform2f(u, v[0], v[1]);
      } else if (INT_UNIFORMS.has(k)) gl.uniform1i(u, v);
      else gl.uniform1f(u, v);
    }
    if (this.corners) gl.drawElements(gl.TRIANGLES, some ? some.count : this.count * 6, gl.UNSIGNED_INT, 0);
    else gl.drawArrays(gl.POINTS, 0, this.count);
    gl.bindVertexArray(null);
  }
}

// The two triangles (0 1 2, 2 1 3) of the quad whose first vertex is `v`, put at `o` in `index`.
function quadAt(index: Uint32Array, o: number, v: number): void {
  index[o] = v;
  index[o + 1] = index[o + 4] = v + 1;
  index[o + 2] = index[o + 3] = v + 2;
  index[o + 5] = v + 3;
}

function link(gl: WebGL2RenderingContext, vs: string, fs: string): WebGLProgram {
  const p = gl.createProgram()!;
  for (const [type, src] of [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]] as const) {
    const s = gl.createShader(type)!;
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS) && !gl.isContextLost()) throw new Error(gl.getShaderInfoLog(s) ?? "shader");
    gl.attachShader(p, s);
  }
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS) && !gl.isContextLost()) throw new Error(gl.getProgramInfoLog(p) ?? "program");
  return p;
}

const INT_UNIFORMS = new Set(["uOrigin", "uActive", "uPrevActive", "uHover", "uPrevHover"]);

export type Shared = {
  uViewport: [number, number];
  uMargin: number; // CSS px the view reaches past the canvas on each side
  uCentre: [number, number];
  uTime: number;
  uFade: number;
  uDpr: number;
  uLight: number;
  uGlow: number;
  uZoom: number;
  uMinR: number;
  uLinkAlpha: number;
  uNoteGain: number;
  uThin: number;
  uOrigin: number;
  uIgnite: number;
  uActive: number;
  uPrevActive: number;
  uActiveSince: number;
  uHover: number;
  uPrevHover: number;
  uPrevAmount: number;
  uHoverSince: number;
  // In space: 1, the eye and the camera's axes, the focal length in px, the near and far planes,
  // the fog's depths and the graph's centre.
  u3d: number;
  uEye: [number, number, number];
  uRight: [number, number, number];
  uUp: [number, number, number];
  uFwd: [number, number, number];
  uFocal: number;
  uNear: number;
  uFar: number;
  uFog: [number, number];
  uSphere: [number, number, number];
};

export function sharedDefaults(): Shared {
  return {
    uViewport: [1, 1], uMargin: 0, uCentre: [0, 0], uTime: 0, uFade: 1e9, uDpr: 1, uLight: 0, uGlow: 1, uZoom: 1, uMinR: 1.3,
    uLinkAlpha: 0.1, uNoteGain: 1, uThin: 1, uOrigin: -1, uIgnite: -1e9, uActive: -1, uPrevActive: -1, uActiveSince: -1e9,
    uHover: -1, uPrevHover: -1, uPrevAmount: 0, uHoverSince: -1e9,
    u3d: 0, uEye: [0, 0, 0], uRight: [1, 0, 0], uUp: [0, 1, 0], uFwd: [0, 0, 1], uFocal: 1, uNear: 0.1, uFar: 1e9, uFog: [1e9, 2e9], uSphere: [0, 0, 0],
  };
}

const QUAD = new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]);
const STRIP = new Float32Array([0, -1, 1, -1, 0, 1, 1, 1]);

export type Layers = { notes: boolean; links: boolean; labels: boolean; effects: boolean };

export class GraphScene {
  readonly canvas: HTMLCanvasElement;
  readonly gl: WebGL2RenderingContext;
  notes: Layer;
  // Made at the first frame that draws points, off the way to the graph's first frame.
  private notePoints: Layer | null = null;
  links: Layer;
  ripples: Layer;
  sparks: Layer;
  light = false;
  background: [number, number, number] = [0.039, 0.039, 0.039];
  layers: Layers = { notes: true, links: true, labels: true, effects: true };
  // The largest point the renderer draws (device px), and whether this frame's notes all fit in
  // it, so that they are drawn as points.
  readonly largestPoint: number;
  points = false;
  private margin: number;
  private still: StillPicture | null = null;
  private sample = new Float64Array(0);

  constructor(container: HTMLElement, readonly dims: 2 | 3) {
    this.canvas = document.createElement("canvas");
    this.canvas.className = "graph-canvas";
    this.canvas.style.touchAction = "none";
    container.appendChild(this.canvas);
    // A see-through drawing buffer, though every frame paints it opaque: until a frame is shown
    // (a graph with no notes, or one first drawn behind a dialog) WebKit shows an opaque buffer as
    // black, where this one lets the pane's own colour through.
    const gl = this.canvas.getContext("webgl2", { antialias: false, premultipliedAlpha: true, powerPreference: "high-performance", alpha: true, depth: true });
    if (!gl) throw new Error("no WebGL 2");
    this.gl = gl;
    // Positions carry dims values; the programs read them as 3-vectors, whose missing third
    // value is 0 flat.
    const notes = new Instances([["aPos", dims, 1], ["aSize", 1], ["aTint", 3], ["aFire", 3], ["aBorn", 1], ["aVis", 2]]);
    this.notes = new Layer(gl, S.noteVs(false), S.noteFs(false), QUAD, notes);
    this.links = new Layer(gl, S.LINK_VS, S.LINK_FS, STRIP, new Instances([["aA", dims, 1], ["aB", dims, 1], ["aIdx", 2], ["aSizes", 2], ["aWalk", 3], ["aGrowth", 3], ["aVis", 2]]));
    this.ripples = new Layer(gl, S.RIPPLE_VS, S.RIPPLE_FS, QUAD, new Instances([["aPos", dims, 1], ["aSize", 1], ["aFire", 3], ["aTint", 3]]));
    this.sparks = new Layer(gl, S.SPARK_VS, S.SPARK_FS, QUAD, new Instances([["aFrom", dims, 1], ["aTo", dims, 1], ["aTimes", 3], ["aLag", 1]]));
    // Every layer draws into a view wider than the canvas by half the largest point on each side,
    // so a point whose centre lies just off the canvas still shows its part on it (points are
    // dropped whole when their centre lies outside the view).
    const range = gl.getParameter(gl.ALIASED_POINT_SIZE_RANGE) as Float32Array | null;
    this.largestPoint = Math.min(range?.[1] ?? 1, 512);
    this.margin = Math.floor(this.largestPoint / 2);
  }

  // Rebuilds the note and link instances: tints zero, no fire, born long ago, hidden, not walked.
  setGraph(positions: Float32Array, sizes: Float32Array, links: number[]): void {
    const n = sizes.length;
    this.notes.resize(n);
    this.notes.get("aPos").set(positions.subarray(0, this.dims * n));
    this.notes.get("aSize").set(sizes);
    this.notes.get("aFire").fill(-1);
    this.notes.get("aBorn").fill(-1e4);
    const vis = this.notes.get("aVis");
    for (let i = 0; i < n; i++) vis[2 * i] = -1e4;
    const m = links.length >> 1;
    this.links.resize(m);
    const idx = this.links.get("aIdx");
    const ls = this.links.get("aSizes");
    const walk = this.links.get("aWalk");
    const growth = this.links.get("aGrowth");
    const lv = this.links.get("aVis");
    for (let k = 0; k < m; k++) {
      idx[2 * k] = links[2 * k];
      idx[2 * k + 1] = links[2 * k + 1];
      ls[2 * k] = sizes[links[2 * k]];
      ls[2 * k + 1] = sizes[links[2 * k + 1]];
      walk[3 * k] = -1;
      growth[3 * k] = -1e4;
      growth[3 * k + 2] = 1;
      lv[2 * k] = -1e4;
    }
    this.ripples.resize(0);
    this.sparks.resize(0);
  }

  // Copies positions to the notes and both ends of every link; the lengths of every seventh link,
  // in an array of the scene's own that the next call fills again.
  syncPositions(positions: Float32Array): Float64Array {
    const dims = this.dims;
    this.notes.get("aPos").set(positions.subarray(0, this.notes.count * dims));
    this.notes.mark("aPos");
    const idx = this.links.get("aIdx");
    const ea = this.links.get("aA");
    const eb = this.links.get("aB");
    const count = Math.ceil(this.links.count / 7);
    if (this.sample.length !== count) this.sample = new Float64Array(count);
    const sample = this.sample;
    for (let k = 0; k < this.links.count; k++) {
      const a = idx[2 * k] * dims;
      const b = idx[2 * k + 1] * dims;
      const o = dims * k;
      let l = 0;
      for (let c = 0; c < dims; c++) {
        ea[o + c] = positions[a + c];
        eb[o + c] = positions[b + c];
        l += (positions[b + c] - positions[a + c]) ** 2;
      }
      if (k % 7 === 0) sample[k / 7] = Math.sqrt(l);
    }
    this.links.mark("aA");
    this.links.mark("aB");
    return sample;
  }

  setTheme(light: boolean, background: [number, number, number]): void {
    this.light = light;
    this.background = background;
  }

  setSize(width: number, height: number, ratio: number): void {
    const w = Math.max(1, Math.round(width * ratio));
    const h = Math.max(1, Math.round(height * ratio));
    if (this.canvas.width !== w) this.canvas.width = w;
    if (this.canvas.height !== h) this.canvas.height = h;
    // Written only on a change: the frame loop sets the size every frame.
    const cw = `${width}px`;
    const ch = `${height}px`;
    if (this.canvas.style.width !== cw) this.canvas.style.width = cw;
    if (this.canvas.style.height !== ch) this.canvas.style.height = ch;
  }

  render(shared: Shared): void {
    if (this.gl.isContextLost()) return;
    this.drawLayers(shared, this.canvas.width, this.canvas.height);
  }

  // The view `view` of a flat graph, `width` × `height` CSS px at `ratio`, shown from the still
  // picture when it was drawn for `key` (everything the drawing depends on besides the camera) and
  // covers the view, else drawn into a new picture that is then shown. Returns whether it drew
  // every layer.
  renderStill(shared: Shared, view: View, width: number, height: number, ratio: number, key: string): boolean {
    const gl = this.gl;
    if (gl.isContextLost()) return false;
    const still = (this.still ??= new StillPicture(gl, link));
    const canvas: [number, number] = [this.canvas.width, this.canvas.height];
    if (still.show(view, width, height, ratio, key, canvas, this.background)) return false;
    const [mx, my] = margins(width, height);
    const viewport = shared.uViewport;
    shared.uViewport = [width + 2 * mx, height + 2 * my];
    const kept = still.keep(view, width, height, ratio, key, (w, h) => this.drawLayers(shared, w, h));
    shared.uViewport = viewport;
    if (!kept || !still.show(view, width, height, ratio, key, canvas, this.background)) this.drawLayers(shared, ...canvas);
    return true;
  }

  // Changes whenever any layer's instances do.
  version(): string {
    return [this.notes, this.links, this.ripples, this.sparks].map((l) => l.items.version()).join(" ");
  }

  // Gives the still picture's memory back: the view is still, or not flat.
  dropStill(): void {
    this.still?.drop();
  }

  // While a large graph moves, only the part uThin of its resting links is drawn, picked evenly
  // along them (the shader draws those brighter by as much); the links of the notes in focus, and
  // those walked or growing, stay.
  private drawLinks(shared: Shared): void {
    const part = shared.uThin;
    if (part >= 1) return this.links.draw(shared);
    const focus = [shared.uActive, shared.uPrevActive, shared.uHover, shared.uPrevHover, shared.uOrigin];
    const ends = this.links.get("aIdx");
    const walk = this.links.get("aWalk");
    const growth = this.links.get("aGrowth");
    const t = shared.uTime;
    // Positions do not change which links are drawn: the layout may run meanwhile.
    const key = `${this.links.items.version(["aIdx", "aWalk", "aGrowth"])} ${part} ${focus.join(" ")}`;
    const picked = (i: number) => Math.floor((i + 1) * part) > Math.floor(i * part);
    this.links.drawSome(shared, key, (i) => picked(i) || focus.includes(ends[2 * i]) || focus.includes(ends[2 * i + 1]) || walk[3 * i] >= 0 || growth[3 * i] + growth[3 * i + 1] > t);
  }

  // Every layer into the bound frame buffer of `w` × `h` device px.
  private drawLayers(shared: Shared, w: number, h: number): void {
    const gl = this.gl;
    const m = this.margin;
    gl.viewport(-m, -m, w + 2 * m, h + 2 * m);
    shared.uMargin = m / shared.uDpr;
    const [r, g, b] = this.background;
    gl.clearColor(r, g, b, 1);
    gl.clearDepth(1);
    gl.depthMask(true);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.enable(gl.BLEND);
    if (this.light) gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    else gl.blendFunc(gl.ONE, gl.ONE);
    gl.disable(gl.DEPTH_TEST);
    gl.depthMask(false);
    if (this.layers.links) this.drawLinks(shared);
    if (this.layers.notes) {
      if (this.light) {
        gl.enable(gl.DEPTH_TEST);
        gl.depthFunc(gl.LEQUAL);
        gl.depthMask(true);
      }
      const notes = this.points ? (this.notePoints ??= new Layer(gl, S.noteVs(true), S.noteFs(true), null, this.notes.items)) : this.notes;
      notes.draw(shared);
      gl.disable(gl.DEPTH_TEST);
      gl.depthMask(false);
    }
    if (this.layers.effects) {
      this.ripples.draw(shared);
      this.sparks.draw(shared);
    }
  }

  dispose(): void {
    this.gl.getExtension("WEBGL_lose_context")?.loseContext();
    this.canvas.remove();
  }
}
