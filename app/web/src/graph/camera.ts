// The memory graph's camera, flat or in space: where it looks (centre), how near (zoom: screen
// pixels per layout unit at the centre), from which side (yaw and pitch, in space), its tweens
// and the zoom's easing toward its target, and the projection of layout points to the screen.
// Pure: the engine gives it the time, the view's size and the graph's bounding sphere.

export type Vec3 = [number, number, number];
export type Angles = { yaw: number; pitch: number };
type View = { centre: Vec3; zoom: number; yaw: number; pitch: number };
type Tween = { from: View; to: View; start: number; duration: number; intro: boolean; then?: () => void };

// A point as the camera sees it: screen position (CSS px from the view's top left), pixels per
// layout unit there, its depth along the view, and whether it lies behind the eye.
export type Seen = { x: number; y: number; scale: number; depth: number; behind: boolean };

export const MIN_ZOOM = 0.02;
export const MAX_ZOOM = 12;
const TAN_HALF_FOV = Math.tan((22.5 * Math.PI) / 180); // a 45° field of view

export const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
export const easeInOut = (u: number) => (u < 0.5 ? 4 * u * u * u : 1 - (2 - 2 * u) ** 3 / 2);
const easeOut = (u: number) => 1 - (1 - u) ** 3;
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const length3 = (a: Vec3) => Math.hypot(a[0], a[1], a[2]);

// The focal length in pixels of a view `height` px high.
export const focalOf = (height: number) => height / 2 / TAN_HALF_FOV;

// The camera's axes for a yaw and a pitch: right, up, and forward (from the centre toward the eye).
export function basis(yaw: number, pitch: number): { right: Vec3; up: Vec3; forward: Vec3 } {
  const cy = Math.cos(yaw), sy = Math.sin(yaw), cp = Math.cos(pitch), sp = Math.sin(pitch);
  return { right: [cy, 0, -sy], up: [-sp * sy, cp, -sp * cy], forward: [cp * sy, sp, cp * cy] };
}

// The angles that put the eye in direction `d` from the centre: the yaw taken the short way round
// from `yaw`, the pitch kept within ±1.2.
export function facing(d: Vec3, yaw: number): Angles {
  const target = Math.atan2(d[0], d[2]);
  let turn = (target - yaw) % (2 * Math.PI);
  if (turn > Math.PI) turn -= 2 * Math.PI;
  if (turn < -Math.PI) turn += 2 * Math.PI;
  const l = length3(d);
  return { yaw: yaw + turn, pitch: clamp(l > 0 ? Math.asin(clamp(d[1] / l, -1, 1)) : 0, -1.2, 1.2) };
}

export class GraphCamera {
  centre: Vec3 = [0, 0, 0];
  zoom = 1;
  zoomTarget = 1;
  yaw = 0.5;
  pitch = 0.3;
  // The zoom that frames the whole graph in space; the lower zoom limit follows it.
  wholeZoom = MIN_ZOOM;
  width = 1;
  height = 1;
  sphere: { centre: Vec3; radius: number } = { centre: [0, 0, 0], radius: 1 };
  // The layout point kept under the pointer while the zoom eases (flat only).
  anchor: { px: number; py: number; wx: number; wy: number } | null = null;
  tween: Tween | null = null;
  right: Vec3 = [1, 0, 0];
  up: Vec3 = [0, 1, 0];
  forward: Vec3 = [0, 0, 1];

  constructor(readonly dims: 2 | 3) {
    this.orient();
  }

  private orient(): void {
    const b = basis(this.yaw, this.pitch);
    this.right = b.right;
    this.up = b.up;
    this.forward = b.forward;
  }

  setAngles(yaw: number, pitch: number): void {
    this.yaw = yaw;
    this.pitch = clamp(pitch, -1.5, 1.5);
    this.orient();
  }

  get focal(): number {
    return focalOf(this.height);
  }

  get eyeDistance(): number {
    return this.focal / this.zoom;
  }

  eye(): Vec3 {
    const d = this.eyeDistance;
    const [cx, cy, cz] = this.centre;
    return [cx + this.forward[0] * d, cy + this.forward[1] * d, cz + this.forward[2] * d];
  }

  lowerLimit(): number {
    return this.dims === 3 ? Math.max(MIN_ZOOM, 0.8 * this.wholeZoom) : MIN_ZOOM;
  }

  private centreFromSphere(): number {
    const s = this.sphere.centre;
    return Math.hypot(this.centre[0] - s[0], this.centre[1] - s[1], this.centre[2] - s[2]);
  }

  far(): number {
    return this.eyeDistance + this.centreFromSphere() + 2 * this.sphere.radius + 100;
  }

  near(): number {
    return Math.max(0.02 * this.eyeDistance, this.far() / 1e4);
  }

  // The depths where notes start to dim and where they are dimmest.
  fog(): [number, number] {
    const e = this.eyeDistance;
    return [e, e + Math.max(this.centreFromSphere() + this.sphere.radius, 1)];
  }

  // Where a layout point shows; `out` is filled and returned (picking projects every note).
  project(x: number, y: number, z: number, out: Seen = { x: 0, y: 0, scale: 0, depth: 0, behind: false }): Seen {
    const [cx, cy, cz] = this.centre;
    if (this.dims === 2) {
      out.x = (x - cx) * this.zoom + this.width / 2;
      out.y = this.height / 2 - (y - cy) * this.zoom;
      out.scale = this.zoom;
      out.depth = 0;
      out.behind = false;
      return out;
    }
    const e = this.eyeDistance;
    const f = this.forward;
    const d: Vec3 = [x - cx - f[0] * e, y - cy - f[1] * e, z - cz - f[2] * e];
    const depth = -dot(d, f);
    const scale = this.focal / depth;
    out.depth = depth;
    out.behind = depth < this.near();
    out.scale = scale;
    out.x = this.width / 2 + dot(d, this.right) * scale;
    out.y = this.height / 2 - dot(d, this.up) * scale;
    return out;
  }

  // The layout point at a screen point (flat only).
  toWorld(px: number, py: number): [number, number] {
    return [this.centre[0] + (px - this.width / 2) / this.zoom, this.centre[1] - (py - this.height / 2) / this.zoom];
  }

  // Moves to a view: at once when `duration` ≤ 0, else over `duration` s. A move without angles
  // while the intro runs only retargets the intro's end.
  moveTo(now: number, centre: Vec3, zoom: number, duration: number, angles?: Angles, then?: () => void): void {
    zoom = clamp(zoom, this.lowerLimit(), MAX_ZOOM);
    this.anchor = null;
    const intro = this.tween?.intro ? this.tween : null;
    if (intro && !angles) {
      intro.to = { ...intro.to, centre: [...centre], zoom };
      return;
    }
    if (duration <= 0) {
      this.tween = null;
      this.centre = [...centre];
      this.zoom = this.zoomTarget = zoom;
      if (angles) this.setAngles(angles.yaw, angles.pitch);
      then?.();
      return;
    }
    const to: View = { centre: [...centre], zoom, yaw: angles?.yaw ?? this.yaw, pitch: clamp(angles?.pitch ?? this.pitch, -1.5, 1.5) };
    this.tween = { from: this.view(), to, start: now, duration, intro: false, then };
  }

  // The intro of a graph first shown in space: from farther out and turned aside, to the view
  // the camera has now, over 3.2 s.
  intro(now: number): void {
    const to = this.view();
    const from: View = { centre: [...to.centre], zoom: to.zoom * 0.3, yaw: to.yaw - 1.3, pitch: Math.min(to.pitch + 0.55, 1.5) };
    this.tween = { from, to, start: now, duration: 3.2, intro: true };
    this.apply(from);
  }

  // Where the camera is headed: the tween's end, else where it is.
  destination(): View {
    return this.tween ? this.tween.to : this.view();
  }

  // Moves only the centre (or the tween's destination centre).
  retargetCentre(centre: Vec3): void {
    if (this.tween) this.tween.to = { ...this.tween.to, centre: [...centre] };
    else this.centre = [...centre];
  }

  private view(): View {
    return { centre: [...this.centre], zoom: this.zoom, yaw: this.yaw, pitch: this.pitch };
  }

  private apply(v: View): void {
    this.centre = [...v.centre];
    this.zoom = this.zoomTarget = v.zoom;
    this.setAngles(v.yaw, v.pitch);
  }

  // One frame: the tween, else the zoom easing toward its target. Tells whether the view moved.
  step(t: number, dt: number): boolean {
    const w = this.tween;
    if (w) {
      const u = Math.min((t - w.start) / w.duration, 1);
      const e = w.intro ? easeOut(u) : easeInOut(u);
      const c = w.from.centre.map((a, k) => a + (w.to.centre[k] - a) * e) as Vec3;
      this.apply({ centre: c, zoom: w.from.zoom * (w.to.zoom / w.from.zoom) ** e, yaw: w.from.yaw + (w.to.yaw - w.from.yaw) * e, pitch: w.from.pitch + (w.to.pitch - w.from.pitch) * e });
      if (u >= 1) {
        this.tween = null;
        w.then?.();
      }
      return true;
    }
    if (Math.abs(this.zoomTarget / this.zoom - 1) > 0.001) {
      const next = this.zoom * (this.zoomTarget / this.zoom) ** (1 - Math.exp(-14 * dt));
      this.zoom = Math.abs(this.zoomTarget / next - 1) > 0.001 ? next : this.zoomTarget;
      const a = this.anchor;
      if (a && this.dims === 2) {
        // The layout point under the wheel stays under the pointer.
        this.centre[0] = a.wx - (a.px - this.width / 2) / this.zoom;
        this.centre[1] = a.wy + (a.py - this.height / 2) / this.zoom;
      }
      return true;
    }
    this.anchor = null;
    return false;
  }

  // A drag of (dx, dy) px: orbits in space, pans flat.
  drag(dx: number, dy: number): void {
    this.tween = null;
    if (this.dims === 3) this.setAngles(this.yaw - 0.006 * dx, this.pitch + 0.006 * dy);
    else {
      this.centre[0] -= dx / this.zoom;
      this.centre[1] += dy / this.zoom;
    }
  }

  // A wheel turn of `delta` px at the pointer (px, py).
  wheel(delta: number, px: number, py: number): void {
    this.tween = null;
    if (this.dims === 2) {
      const [wx, wy] = this.toWorld(px, py);
      this.anchor = { px, py, wx, wy };
    }
    this.zoomTarget = clamp(this.zoomTarget * Math.exp(-0.0016 * delta), this.lowerLimit(), MAX_ZOOM);
  }
}

// The largest zoom, within [lo, cap], at which a camera at `centre` with `angles` shows every
// point in front of the eye, more than 48 px from both sides, more than 40 px from the top and
// above 66 % of the view's height; when the cap itself fails, 24 bisections on the geometric
// mean find it.
export function fitZoom(points: Vec3[], centre: Vec3, angles: Angles, width: number, height: number, lo: number, cap: number): number {
  const cam = new GraphCamera(3);
  cam.width = width;
  cam.height = height;
  cam.centre = [...centre];
  cam.setAngles(angles.yaw, angles.pitch);
  const seen: Seen = { x: 0, y: 0, scale: 0, depth: 0, behind: false };
  const fits = (zoom: number) => {
    cam.zoom = zoom;
    return points.every((p) => {
      cam.project(p[0], p[1], p[2], seen);
      return seen.depth > 0 && seen.x > 48 && seen.x < width - 48 && seen.y > 40 && seen.y < 0.66 * height;
    });
  };
  cap = Math.max(Math.min(cap, MAX_ZOOM), lo);
  if (fits(cap)) return cap;
  let a = lo;
  let b = cap;
  for (let k = 0; k < 24; k++) {
    const m = Math.sqrt(a * b);
    if (fits(m)) a = m;
    else b = m;
  }
  return a;
}

// How far the eye must be from `centre`, along `forward`, to stay outside the sphere of radius
// `radius` around `sphere` (0 when it is outside at any distance).
export function outsideSphere(centre: Vec3, forward: Vec3, sphere: Vec3, radius: number): number {
  const w: Vec3 = [centre[0] - sphere[0], centre[1] - sphere[1], centre[2] - sphere[2]];
  const b = dot(forward, w);
  const disc = b * b - dot(w, w) + radius * radius;
  return disc > 0 ? Math.max(-b + Math.sqrt(disc), 0) : 0;
}

// The answer's first shot in space: from the framing centre, turned to face the origin note (or
// a little aside when it lies at the centre), near enough that the origin shows about 30 px
// across but with the eye outside the graph; never farther out than the camera is.
export function answerShot(cam: GraphCamera, framing: Vec3, origin: Vec3, originSize: number): { angles: Angles; zoom: number } {
  const v: Vec3 = [origin[0] - framing[0], origin[1] - framing[1], origin[2] - framing[2]];
  const r = cam.sphere.radius;
  const angles = length3(v) > 0.05 * r ? facing(v, cam.yaw) : { yaw: cam.yaw + 0.35, pitch: cam.pitch };
  const u = length3(v) + (cam.focal * 2 * originSize) / 60;
  const g = outsideSphere(framing, basis(angles.yaw, angles.pitch).forward, cam.sphere.centre, 1.05 * r);
  return { angles, zoom: clamp(cam.focal / Math.max(u, g), cam.zoom, MAX_ZOOM) };
}
