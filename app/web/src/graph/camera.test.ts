import { describe, expect, it } from "vitest";
import { answerShot, basis, facing, fitZoom, focalOf, GraphCamera, length3, outsideSphere, type Vec3 } from "./camera";

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

function camera(dims: 2 | 3, over: Partial<GraphCamera> = {}): GraphCamera {
  const c = new GraphCamera(dims);
  c.width = 800;
  c.height = 600;
  Object.assign(c, over);
  return c;
}

describe("camera basis and projection", () => {
  it.each([
    [0, 0],
    [0.5, 0.3],
    [-2.1, 1.2],
    [3, -1.4],
  ])("yaw %f, pitch %f give a right-handed orthonormal basis", (yaw, pitch) => {
    const { right, up, forward } = basis(yaw, pitch);
    for (const v of [right, up, forward]) expect(length3(v)).toBeCloseTo(1, 12);
    expect(dot(right, up)).toBeCloseTo(0, 12);
    expect(dot(up, forward)).toBeCloseTo(0, 12);
    expect(dot(right, forward)).toBeCloseTo(0, 12);
    // right × up = forward: the eye looks along −forward with right to its right and up above.
    const cross: Vec3 = [right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2], right[0] * up[1] - right[1] * up[0]];
    cross.forEach((c, k) => expect(c).toBeCloseTo(forward[k], 12));
  });

  it("projects in space: the centre at the view's middle at the zoom, right to the right, up above, the eye's back behind", () => {
    const c = camera(3, { centre: [5, -3, 2], zoom: 2 });
    c.setAngles(0.7, -0.4);
    const at = (v: Vec3) => c.project(v[0], v[1], v[2], undefined);
    const mid = at(c.centre);
    expect([mid.x, mid.y, mid.scale]).toEqual([400, 300, 2].map((v) => expect.closeTo(v, 9)));
    expect(mid.depth).toBeCloseTo(focalOf(600) / 2, 9);
    const r = at(c.centre.map((v, k) => v + 10 * c.right[k]) as Vec3);
    expect([r.x, r.y]).toEqual([expect.closeTo(420, 9), expect.closeTo(300, 9)]);
    const u = at(c.centre.map((v, k) => v + 10 * c.up[k]) as Vec3);
    expect([u.x, u.y]).toEqual([expect.closeTo(400, 9), expect.closeTo(280, 9)]);
    // Toward the eye things grow; past it they are behind.
    const eye = c.eye();
    const nearer = at(c.centre.map((v, k) => v + 0.5 * (eye[k] - v)) as Vec3);
    expect(nearer.scale).toBeCloseTo(4, 9);
    expect(nearer.behind).toBe(false);
    expect(at(eye.map((v, k) => v + c.forward[k]) as Vec3).behind).toBe(true);
  });

  it("projects flat and back", () => {
    const c = camera(2, { centre: [10, 20, 0], zoom: 3 });
    const p = c.project(12, 19, 0, undefined);
    expect([p.x, p.y, p.scale, p.behind]).toEqual([406, 303, 3, false]);
    expect(c.toWorld(p.x, p.y)).toEqual([12, 19]);
  });

  it("places the near plane, the far plane and the fog from the eye and the graph's sphere", () => {
    const c = camera(3, { centre: [3, 4, 0], zoom: 1, sphere: { centre: [0, 0, 0], radius: 50 } });
    const e = focalOf(600);
    expect(c.far()).toBeCloseTo(e + 5 + 100 + 100, 9);
    expect(c.near()).toBeCloseTo(Math.max(0.02 * e, c.far() / 1e4), 9);
    expect(c.fog()).toEqual([expect.closeTo(e, 9), expect.closeTo(e + 55, 9)]);
  });

  it.each([
    { d: [1, 0, 0] as Vec3, yaw: 0, want: { yaw: Math.PI / 2, pitch: 0 } },
    // The short way round: from just below π to just above −π is a small turn forward.
    { d: [Math.sin(-3), 0, Math.cos(-3)] as Vec3, yaw: 3, want: { yaw: 2 * Math.PI - 3, pitch: 0 } },
    { d: [0, 1, 0.01] as Vec3, yaw: 0, want: { yaw: 0, pitch: 1.2 } },
    { d: [0, -1, -0.01] as Vec3, yaw: 0.1, want: { yaw: Math.PI, pitch: -1.2 } },
  ])("faces $d from yaw $yaw", ({ d, yaw, want }) => {
    const got = facing(d, yaw);
    expect(got.yaw).toBeCloseTo(want.yaw, 6);
    expect(got.pitch).toBeCloseTo(want.pitch, 6);
    // Within the pitch limit the eye then sits along d.
    if (Math.abs(want.pitch) < 1.2) basis(got.yaw, got.pitch).forward.forEach((f, k) => expect(f).toBeCloseTo(d[k] / length3(d), 6));
  });
});

describe("camera motion", () => {
  it("tweens the zoom geometrically and the centre and angles linearly, then runs what follows", () => {
    const c = camera(3, { zoom: 1 });
    let after = 0;
    c.moveTo(10, [100, 0, 0], 4, 2, { yaw: 1.5, pitch: 0.3 }, () => after++);
    c.step(11, 0.016);
    expect(c.zoom).toBeCloseTo(2, 9);
    expect(c.centre[0]).toBeCloseTo(50, 9);
    expect(c.yaw).toBeCloseTo(1, 9);
    c.step(12, 0.016);
    expect([c.zoom, c.centre[0], c.yaw, after, c.tween]).toEqual([4, 100, 1.5, 1, null]);
  });

  it("starts the intro farther out and turned aside, and a move without angles only retargets its end", () => {
    const c = camera(3, { zoom: 2 });
    c.setAngles(0.5, 1.2);
    c.intro(0);
    expect([c.zoom, c.yaw, c.pitch]).toEqual([expect.closeTo(0.6, 9), expect.closeTo(-0.8, 9), 1.5]);
    c.moveTo(1, [7, 8, 9], 3, 0.5);
    expect(c.tween?.intro).toBe(true);
    c.step(3.2, 0.016);
    expect([c.centre, c.zoom, c.yaw, c.pitch]).toEqual([[7, 8, 9], 3, 0.5, 1.2]);
    // Angles end the intro: a plain move.
    c.intro(4);
    c.moveTo(4.1, [0, 0, 0], 1, 0.5, { yaw: 0, pitch: 0 });
    expect(c.tween?.intro).toBe(false);
  });

  it("eases the flat zoom toward its target with the wheel's point kept under the pointer", () => {
    const c = camera(2, { centre: [0, 0, 0], zoom: 1, zoomTarget: 1 });
    const under = c.toWorld(600, 100);
    c.wheel(-400, 600, 100);
    let frames = 0;
    while (c.step(frames / 60, 1 / 60) && frames < 200) frames++;
    expect(c.zoom).toBeCloseTo(Math.exp(0.64), 9);
    const [x, y] = c.toWorld(600, 100);
    expect(x).toBeCloseTo(under[0], 6);
    expect(y).toBeCloseTo(under[1], 6);
  });

  it("orbits in space, pans flat, and keeps the zoom in space above 0.8 of the whole graph's", () => {
    const s = camera(3);
    s.setAngles(0, 0);
    s.drag(100, -50);
    expect([s.yaw, s.pitch]).toEqual([expect.closeTo(-0.6, 9), expect.closeTo(-0.3, 9)]);
    s.wholeZoom = 0.5;
    s.wheel(1e5, 0, 0);
    expect(s.zoomTarget).toBeCloseTo(0.4, 9);
    const f = camera(2, { zoom: 2 });
    f.drag(10, 10);
    expect(f.centre).toEqual([-5, 5, 0]);
  });
});

describe("framing in space", () => {
  const points: Vec3[] = [
    [0, 0, 0],
    [40, 10, -20],
    [-30, 25, 15],
  ];

  it("finds the largest zoom that keeps every point inside the frame", () => {
    const z = fitZoom(points, [0, 10, 0], { yaw: 0.4, pitch: 0.2 }, 800, 600, 0.02, 12);
    expect(z).toBeLessThan(12);
    const fits = (zoom: number) => {
      const c = camera(3, { centre: [0, 10, 0], zoom });
      c.setAngles(0.4, 0.2);
      return points.every((p) => {
        const s = c.project(p[0], p[1], p[2], undefined);
        return s.depth > 0 && s.x > 48 && s.x < 752 && s.y > 40 && s.y < 396;
      });
    };
    expect(fits(z)).toBe(true);
    expect(fits(z * 1.001)).toBe(false);
    // A cap that fits is taken as it is.
    expect(fitZoom(points, [0, 10, 0], { yaw: 0.4, pitch: 0.2 }, 800, 600, 0.02, z / 2)).toBe(z / 2);
  });

  it("keeps the eye outside the graph's sphere", () => {
    expect(outsideSphere([0, 0, 0], [0, 0, 1], [0, 0, 0], 10)).toBeCloseTo(10, 9);
    expect(outsideSphere([0, 0, 5], [0, 0, 1], [0, 0, 0], 10)).toBeCloseTo(5, 9);
    expect(outsideSphere([0, 0, 50], [0, 0, 1], [0, 0, 0], 10)).toBe(0);
  });

  it("shoots the answer toward its origin with the eye outside the graph, never zooming out", () => {
    const c = camera(3, { zoom: 0.5, sphere: { centre: [0, 0, 0], radius: 100 } });
    // A small origin: the eye stops at the sphere of 1.05 × the radius.
    const shot = answerShot(c, [0, 0, 0], [60, 0, 0], 1);
    expect(shot.angles.yaw).toBeCloseTo(Math.PI / 2, 9);
    expect(shot.zoom).toBeCloseTo(c.focal / 105, 9);
    // A large one near the rim: the eye stays far enough beyond it to show it 30 px across.
    expect(answerShot(c, [0, 0, 0], [90, 0, 0], 6).zoom).toBeCloseTo(c.focal / (90 + (c.focal * 12) / 60), 9);
    // An origin at the centre: turned a little aside; already nearer than the shot: kept.
    const near = camera(3, { zoom: 10, sphere: { centre: [0, 0, 0], radius: 100 } });
    near.setAngles(0.2, 0.1);
    const kept = answerShot(near, [0, 0, 0], [1, 0, 0], 4);
    expect(kept.angles).toEqual({ yaw: expect.closeTo(0.55, 9), pitch: 0.1 });
    expect(kept.zoom).toBe(10);
  });
});
