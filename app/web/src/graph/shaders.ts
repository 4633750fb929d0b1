// The GPU programs of the memory graph's layers. Every animation is computed here from shared
// time values and per-instance attributes, so the engine writes attributes only when something
// starts or changes. Flat (2-D) mapping: screen = (position − centre) × zoom; in space the
// engine's camera gives the eye, its axes and the focal length, and each point is projected with
// its own pixels per unit, depth cue and a test for lying behind the eye.

const common = /* glsl */ `#version 300 es
precision highp float;
precision highp int;
uniform vec2 uViewport;
uniform float uMargin;
uniform float uTime, uFade, uDpr, uLight, uGlow, uZoom, uMinR, uLinkAlpha, uNoteGain;
uniform vec2 uCentre;
uniform int uOrigin, uActive, uPrevActive, uHover, uPrevHover;
uniform float uIgnite, uActiveSince, uHoverSince, uPrevAmount;
float fadeF() { return 1.0 - smoothstep(uFade, uFade + 0.55, uTime); }
float travel(float u) { u = clamp(u, 0.0, 1.0); return u * u * u * (u * (u * 6.0 - 15.0) + 10.0); }
float hovered(int i) {
  float a = i == uHover ? smoothstep(0.0, 0.14, uTime - uHoverSince) : 0.0;
  float b = i == uPrevHover ? uPrevAmount * (1.0 - smoothstep(0.0, 0.22, uTime - uHoverSince)) : 0.0;
  return max(a, b);
}
float selected(int i) {
  float e = travel((uTime - uActiveSince) / 0.55);
  return i == uActive ? e : (i == uPrevActive ? 1.0 - e : 0.0);
}
float showing(vec2 vis) {
  float s = smoothstep(vis.x, vis.x + 0.25, uTime);
  return vis.y > 0.5 ? s : 1.0 - s;
}
float grow(float born) {
  if (uTime < born) return 0.0;
  float u = min((uTime - born) / 0.55, 1.0) - 1.0;
  return 1.0 + 3.4 * u * u * u + 2.4 * u * u;
}
uniform float u3d, uFocal, uNear, uFar;
uniform vec3 uEye, uRight, uUp, uFwd, uSphere;
uniform vec2 uFog;
// A layout point as the camera sees it: px from the view's centre (y up), pixels per layout unit
// there, depth along the view (0 flat) and whether it lies behind the eye.
struct Seen { vec2 px; float ppu; float depth; bool behind; };
Seen see(vec3 p) {
  if (u3d < 0.5) return Seen((p.xy - uCentre) * uZoom, uZoom, 0.0, false);
  vec3 d = p - uEye;
  float depth = -dot(d, uFwd);
  float s = uFocal / max(depth, 1e-6);
  return Seen(vec2(dot(d, uRight), dot(d, uUp)) * s, s, depth, depth < uNear);
}
// Far notes and links dim toward 0.3 across the fog's depths; nothing dims flat.
float depthCue(float depth) { return u3d < 0.5 ? 1.0 : mix(1.0, 0.3, smoothstep(uFog.x, uFog.y, depth)); }
// The depth the light theme's notes test: nearer is lower; all 0 flat.
float zOf(float depth) { return u3d < 0.5 ? 0.0 : 0.5 * clamp((depth - uNear) / (uFar - uNear), 0.0, 1.0); }
vec4 toClip(vec2 px, float z) { return vec4(px / (uViewport * 0.5 + uMargin), z, 1.0); }
`;

const ink = /* glsl */ `
vec4 ink(vec3 c) {
  if (uLight < 0.5) return vec4(c, 1.0);
  float m = max(c.r, max(c.g, c.b));
  float a = clamp(2.6 * m, 0.0, 1.0);
  vec3 hue = c / max(m, 1e-4);
  float sat = 1.0 - min(hue.r, min(hue.g, hue.b));
  vec3 col = pow(hue, vec3(2.2)) * mix(0.2, 0.82, sat);
  return vec4(col * a, a);
}
`;

// A note as a quad or, with `points`, as a point of the quad's size.
const asPoints = (points: boolean, src: string) => src.replace("\n", points ? "\n#define POINTS\n" : "\n");

export const noteVs = (points: boolean) => asPoints(points, NOTE_VS);
export const noteFs = (points: boolean) => asPoints(points, NOTE_FS);

const NOTE_VS = common + /* glsl */ `
#ifndef POINTS
in vec2 aCorner;
#endif
in vec3 aPos;
in float aSize;
in vec3 aTint;
in vec3 aFire;
in float aBorn;
in vec2 aVis;
#ifndef POINTS
out vec2 vD;
#endif
out vec3 vTint;
out float vQ, vLit, vFlash, vH, vA, vBirth, vK, vR, vGlowPx;
flat out float vGain;
void main() {
#ifdef POINTS
  int i = gl_VertexID;
#else
  int i = gl_VertexID >> 2; // the note: each is a quad of four vertices
#endif
  float life = grow(aBorn) * showing(aVis);
  Seen v = see(aPos);
  if (life <= 0.001 || v.behind) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
  float r = max(aSize * v.ppu, uMinR);
  float h = hovered(i);
  float f = fadeF();
  float flash = 0.0, lit = 0.0, scale = 1.0;
  if (i == uOrigin && uTime < uIgnite) {
    float charge = smoothstep(uIgnite - 0.3, uIgnite, uTime);
    flash = charge * charge * 0.7 * (0.75 + 0.25 * sin(uTime * mix(30.0, 90.0, charge))) * f;
    scale = 1.0 - 0.18 * charge;
  } else if (aFire.x >= 0.0 && uTime >= aFire.x) {
    float dt = uTime - aFire.x;
    bool via = aFire.z > 0.5;
    float strength = via ? 0.2 : mix(0.35, 1.0, aFire.y);
    flash = exp(-7.0 * dt) * (via ? 0.6 : 1.4 + (i == uOrigin ? 0.5 : 0.0));
    lit = strength * smoothstep(0.0, 0.12, dt) * (0.88 + 0.12 * sin(2.1 * uTime + 7.0 * aFire.x));
    scale = 1.0 + 0.35 * sin(3.14159265 * min(dt / 0.38, 1.0)) + (0.1 + 0.3 * strength) * smoothstep(0.0, 0.38, dt);
    flash *= f; lit *= f; scale = mix(1.0, scale, f);
  }
  float a = selected(i);
  scale *= 1.0 + max(0.25 * h, 0.2 * a);
  r = max(r, 3.0 * a);
  r = max(r * scale, (3.6 + 2.5 * flash) * clamp(2.0 * lit + flash, 0.0, 1.0)) * life;
  float birth = exp(-4.0 * max(uTime - aBorn, 0.0));
  float k = min(1.0, 3.3 / aSize);
  float q = 1.0 + (2.2 + 2.5 * lit + 2.0 * flash + 2.0 * birth) * k;
  float glowPx = uGlow * (16.0 * lit + 22.0 * flash + 9.0 * birth + 7.0 * a) * clamp(v.ppu, 0.3, 1.0);
  q = max(q, (r + glowPx) / max(r, 1e-3));
  vTint = aTint; vQ = q; vLit = lit; vFlash = flash; vH = h; vA = a; vBirth = birth; vK = k; vR = r; vGlowPx = glowPx;
  vGain = uNoteGain * depthCue(v.depth);
  float z = zOf(v.depth) + (uLight > 0.5 ? -0.5 * clamp(lit + flash + h + a, 0.0, 1.0) : 0.0);
#ifdef POINTS
  gl_PointSize = 2.0 * r * q * uDpr;
  gl_Position = toClip(v.px, z);
#else
  vD = aCorner * q;
  gl_Position = toClip(v.px + aCorner * r * q, z);
#endif
}`;

const NOTE_FS = common + ink + /* glsl */ `
#ifndef POINTS
in vec2 vD;
#endif
in vec3 vTint;
in float vQ, vLit, vFlash, vH, vA, vBirth, vK, vR, vGlowPx;
flat in float vGain;
out vec4 outColor;
void main() {
#ifdef POINTS
  vec2 vD = (2.0 * gl_PointCoord - 1.0) * vQ;
#endif
  float d = length(vD);
  if (d > vQ) discard;
  float core = 1.0 - smoothstep(mix(0.55, 0.5, uLight), mix(1.05, 0.66, uLight), d);
  float dh = max(d, 1.0 + (d - 1.0) / vK);
  float halo = 0.55 * exp(-0.55 * dh * dh) + 0.12 * exp(-0.9 * dh);
  float edge = 1.0 - smoothstep(0.7 * vQ, vQ, d);
  float restHalo = halo * (1.0 - uLight);
  vec3 rest = vTint * ((0.42 * core + 0.22 * restHalo) * vGain + vH * (0.6 * core + 0.35 * restHalo));
  vec3 vivid = vTint / max(max(vTint.r, max(vTint.g, vTint.b)), 0.001);
  vec3 c = rest * (1.0 - min(vLit, 0.8));
  c += vivid * mix(0.75, 1.0, vLit) * vLit * (0.95 * core + 0.8 * halo);
  c += mix(vivid, vec3(1.0), 0.6 * core) * vFlash * (1.6 * core + 1.4 * halo);
  float ring = exp(-pow(6.0 * (d - mix(1.0, 1.55, vA)), 2.0));
  c += vivid * vA * (0.55 * core + 0.15 * halo + 0.6 * ring);
  c += mix(vTint, vec3(1.0), 0.25 * core) * vBirth * (0.9 * core + 0.7 * halo);
  if (vGlowPx > 0.0) {
    float px = max(d - 1.0, 0.0) * vR;
    c += mix(vivid, vec3(1.0), 0.15) * exp(-3.2 * px / vGlowPx) * (0.55 * vLit + 0.7 * vFlash + 0.3 * vBirth + 0.25 * vA);
  }
  outColor = ink(c * edge);
  gl_FragDepth = (uLight > 0.5 && outColor.a <= 0.35) ? 1.0 : gl_FragCoord.z;
}`;

export const LINK_VS = common + /* glsl */ `
in vec2 aCorner; // x: 0 at the source rim, 1 at the target rim; y: −1..1 across
in vec3 aA, aB;  // the two ends
in vec2 aIdx;
in vec2 aSizes;
in vec3 aWalk;   // start (−1 none), duration, 1 when source → target
in vec3 aGrowth; // start, duration, 1 when from the source end
in vec2 aVis;
// The part of the resting links drawn (GraphScene.drawLinks): while a large graph moves, less than
// 1, and those drawn are brighter by as much, which keeps the links' haze as it was.
uniform float uThin;
out float vAcross, vAlong, vHalf, vRest, vHead, vGrowing, vShown, vWalkHead, vWalkAge, vWalked;
void main() {
  float show = showing(aVis);
  Seen sa = see(aA), sb = see(aB);
  vec2 a = sa.px, b = sb.px;
  float len = length(b - a);
  float ra = max(aSizes.x * sa.ppu, uMinR), rb = max(aSizes.y * sb.ppu, uMinR);
  float shown = len - 0.95 * (ra + rb);
  if (show <= 0.001 || shown <= 0.5 || uTime < aGrowth.x || sa.behind || sb.behind) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
  int s = int(aIdx.x), t = int(aIdx.y);
  float hov = max(hovered(s), hovered(t));
  float sel = max(selected(s), selected(t));
  bool walked = aWalk.x >= 0.0;
  float thin = hov == 0.0 && sel == 0.0 && !walked && uTime >= aGrowth.x + aGrowth.y ? uThin : 1.0;
  float half_ = 0.35 + 0.15 * hov + (walked ? 0.55 : 0.0);
  float dev = 1.0 / uDpr;
  float strip = max(half_, 0.5 * dev) + dev + (walked ? 4.0 : 0.0);
  vec2 dir = (b - a) / max(len, 1e-6);
  vec2 nrm = vec2(-dir.y, dir.x);
  vec2 p0 = a + dir * ra * 0.95, p1 = b - dir * rb * 0.95;
  vec2 p = mix(p0, p1, aCorner.x) + nrm * aCorner.y * strip;
  vAcross = aCorner.y * strip; vAlong = aCorner.x; vHalf = half_; vShown = shown;
  vRest = (uLinkAlpha / thin * depthCue(mix(sa.depth, sb.depth, aCorner.x)) + max(0.35 * hov, 0.22 * sel)) * show;
  float g = aGrowth.y > 0.0 ? (uTime - aGrowth.x) / aGrowth.y : 2.0;
  vHead = g >= 1.0 ? 2.0 : travel(g);
  vGrowing = aGrowth.z;
  vWalked = walked ? 1.0 : 0.0;
  vWalkHead = walked ? travel((uTime - aWalk.x) / aWalk.y) : -1.0;
  vWalkAge = walked ? uTime - aWalk.x : 0.0;
  if (walked && aWalk.z < 0.5) vWalkHead = -vWalkHead; // runs target → source
  gl_Position = toClip(p, 0.0);
}`;

export const LINK_FS = common + ink + /* glsl */ `
in float vAcross, vAlong, vHalf, vRest, vHead, vGrowing, vShown, vWalkHead, vWalkAge, vWalked;
out vec4 outColor;
void main() {
  float dev = 1.0 / uDpr;
  float dist = abs(vAcross);
  float w = max(vHalf, 0.5 * dev);
  float coverage = clamp((w - dist) / dev + 0.5, 0.0, 1.0) * vHalf / w;
  float pos = vGrowing > 0.5 ? vAlong : 1.0 - vAlong;
  if (vHead < 2.0 && pos > vHead) discard;
  vec3 c = vec3(0.54) * vRest * coverage * 1.6;
  if (vHead < 2.0) c += vec3(0.85 * exp(-(vHead - pos) * vShown * 0.25) * (coverage + 0.4 * exp(-0.5 * dist * dist)));
  if (vWalked > 0.5) {
    float head = abs(vWalkHead);
    float along = vWalkHead >= 0.0 ? vAlong : 1.0 - vAlong;
    if (along <= head) {
      // How long ago the head passed this point, from the travel curve's pace.
      float since = max(vWalkAge * (1.0 - along / max(head, 1e-3)), 0.0);
      c += vec3(1.0, 0.66, 0.2) * (0.8 * exp(-3.2 * since) + 0.16) * (coverage + 0.25 * exp(-0.35 * dist * dist)) * fadeF();
    }
  }
  outColor = ink(c);
}`;

export const SPARK_VS = common + /* glsl */ `
in vec2 aCorner;
in vec3 aFrom, aTo;
in vec3 aTimes; // start, duration, arc
in float aLag;
out vec2 vD;
out float vLag, vAlpha;
void main() {
  float t = uTime - 0.11 * aLag;
  float u = (t - aTimes.x) / aTimes.y;
  if (u < 0.0 || u > 1.0) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
  float k = travel(u);
  Seen sa = see(aFrom), sb = see(aTo);
  if (sa.behind || sb.behind) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
  vec2 a = sa.px, b = sb.px;
  vec2 p = mix(a, b, k);
  if (u3d > 0.5) {
    // In space the path is projected point by point; an arc rises away from the graph's centre.
    vec3 w = mix(aFrom, aTo, k);
    vec3 rise = 0.5 * (aFrom + aTo) - uSphere;
    if (aTimes.z > 0.5 && length(rise) > 1e-6) w += normalize(rise) * sin(3.14159265 * k) * length(aTo - aFrom) * 0.45;
    Seen sw = see(w);
    if (sw.behind) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
    p = sw.px;
  }
  if (aTimes.z > 0.5) {
    vec2 dir = normalize(b - a + 1e-6);
    vec2 nrm = vec2(-dir.y, dir.x);
    p += nrm * (sin(41.0 * k + 27.0 * uTime + 13.0 * aTimes.x) + 0.6 * sin(97.0 * k - 43.0 * uTime)) * sin(3.14159265 * k) * min(0.03 * length(b - a), 7.0);
  }
  float size = mix(6.5, 1.4, aLag) * (0.85 + 0.35 * (1.0 - 2.0 * abs(u - 0.5))) * (0.8 + 0.2 * sin(70.0 * uTime + 31.0 * aTimes.x)) * (1.0 + 1.6 * uGlow);
  vD = aCorner; vLag = aLag; vAlpha = pow(1.0 - aLag, 1.4) * fadeF();
  gl_Position = toClip(p + aCorner * size, 0.0);
}`;

export const SPARK_FS = common + ink + /* glsl */ `
in vec2 vD;
in float vLag, vAlpha;
out vec4 outColor;
void main() {
  float d = length(vD);
  if (d > 1.0) discard;
  float d0 = d * (1.0 + 1.6 * uGlow);
  float core = exp(-26.0 * d0 * d0);
  float glow = exp(-6.0 * d0 * d0) + uGlow * 0.3 * exp(-5.0 * d * d) * (1.0 - d);
  vec3 yellow = vec3(1.0, 0.835, 0.29);
  vec3 c = mix(vec3(1.0, 0.985, 0.92), yellow, uLight) * core * (0.7 + 1.2 * (1.0 - vLag)) + yellow * glow * 0.8;
  outColor = ink(c * vAlpha);
}`;

export const RIPPLE_VS = common + /* glsl */ `
in vec2 aCorner;
in vec3 aPos;
in float aSize;
in vec3 aFire; // time, relevance, note index
in vec3 aTint;
out vec2 vPx;
out float vR0, vRing, vU, vRel, vOrigin, vAlpha, vAge, vReach, vSeed;
out vec3 vTint;
void main() {
  float age = uTime - aFire.x;
  Seen v = see(aPos);
  if (age < 0.0 || age > 0.9 || v.behind) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
  float u = age / 0.9;
  float origin = int(aFire.z) == uOrigin ? 1.0 : 0.0;
  float r0 = 1.3 * max(aSize * v.ppu, uMinR);
  float ring = r0 + 54.0 * (0.5 + 0.5 * aFire.y) * (1.0 + 0.4 * origin) * (1.0 - pow(1.0 - u, 4.0));
  // The filaments' full reach; the square covers them and the shock ring's glow.
  float reach = r0 + (14.0 + 30.0 * aFire.y * aFire.y) * (1.0 + 0.8 * origin);
  float quad = max(ring + 8.0, reach);
  vPx = aCorner * quad; vR0 = r0; vRing = ring; vU = u; vRel = aFire.y; vOrigin = origin; vAlpha = fadeF(); vTint = aTint;
  vAge = age; vReach = reach; vSeed = aFire.z;
  gl_Position = toClip(v.px + aCorner * quad, 0.0);
}`;

export const RIPPLE_FS = common + ink + /* glsl */ `
in vec2 vPx;
in float vR0, vRing, vU, vRel, vOrigin, vAlpha, vAge, vReach, vSeed;
in vec3 vTint;
out vec4 outColor;
float hash1(float n) { return fract(sin(12.9898 * n) * 43758.5453); }
void main() {
  float r = length(vPx);
  float d = abs(r - vRing);
  float shock = (exp(-0.9 * d * d) + 0.15 * exp(-0.6 * d)) * (1.0 - vU) * (1.0 - vU) * mix(0.12, 0.45, vRel) * (1.0 + vOrigin);
  // Filaments: rays out of the note, kinked, of their own lengths, flickering; more of them the
  // more relevant the note (and from the origin).
  float theta = atan(vPx.y, vPx.x);
  float grown = vR0 + (vReach - vR0) * (1.0 - exp(-30.0 * vAge));
  float count = 3.0 + 4.0 * max(vRel, vOrigin);
  float rays = 0.0;
  for (int k = 0; k < 7; k++) {
    float fk = float(k);
    if (fk >= count) break;
    float hk = hash1(7.31 * vSeed + fk);
    float angle = 6.2831853 * hk + 0.9 * fk + 0.11 * (sin(0.33 * r + 40.0 * hk) + 0.5 * sin(0.9 * r + 17.0 * hk));
    float w = (mod(theta - angle + 3.14159265, 6.2831853) - 3.14159265) * r;
    float reach = grown * mix(0.55, 1.0, hash1(91.0 * hk));
    float along = smoothstep(0.8 * vR0, 1.1 * vR0, r) * (1.0 - smoothstep(0.6 * reach, reach, r));
    float flicker = hash1(floor(45.0 * uTime) + 3.1 * fk + vSeed) >= 0.3 ? 1.0 : 0.4;
    rays += exp(-1.4 * w * w) * along * flicker;
  }
  rays *= exp(-7.0 * vAge) * mix(0.4, 1.0, vRel) * (1.0 + 0.6 * vOrigin);
  vec3 vivid = vTint / max(max(vTint.r, max(vTint.g, vTint.b)), 0.001);
  outColor = ink((vivid * shock + mix(vivid, vec3(1.0), 0.5) * rays) * vAlpha);
}`;

// The still picture of the view (still.ts), as a quad: uRect holds its centre and half sizes in
// clip space.
export const STILL_VS = /* glsl */ `#version 300 es
uniform vec4 uRect;
out vec2 vUv;
void main() {
  vUv = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(uRect.xy + (2.0 * vUv - 1.0) * uRect.zw, 0.0, 1.0);
}`;

export const STILL_FS = /* glsl */ `#version 300 es
precision mediump float;
uniform sampler2D uPicture;
in vec2 vUv;
out vec4 outColor;
void main() { outColor = vec4(texture(uPicture, vUv).rgb, 1.0); }`;
