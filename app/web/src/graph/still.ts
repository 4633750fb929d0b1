// The still picture of a flat graph: while only the camera moves over a large graph, the last view
// is kept as a picture reaching past the view on every side, and each frame moves and scales that
// picture with the camera (one quad) in place of drawing every note and link again. The software
// renderers this app meets spend 20 ms and more of the page's one thread on a 10,000-note graph's
// frame, which held panning and zooming to 20 frames/s; the picture takes a fraction of a
// millisecond. Once the view is still it is drawn anew, sharp and with the brightness its new
// extent gives; so is the picture when it no longer covers the view or is scaled too far from the
// size it was drawn at.
import { STILL_FS, STILL_VS } from "./shaders";

// A flat camera: the layout point at the view's centre and the pixels per layout unit.
export type View = { centre: [number, number]; zoom: number };

// A graph of this many notes and links together or more is large: moving, it is shown as a
// picture flat, and drawn with MOVING_LINKS of its resting links otherwise. (A frame's cost
// cannot be told from the page: the renderer may draw after the frame's script has ended.)
export const LARGE_GRAPH = 20_000;
// The resting links a large graph in motion draws, when it is not shown as a picture: the software
// renderers' vertex work for 30,000 links alone held the frames of a 10,000-note graph in space
// to 20 a second.
export const MOVING_LINKS = 10_000;
// The picture reaches this part of the view's width (and height) past each side.
export const STILL_MARGIN = 0.25;
// Scaled further than this either way, the picture is drawn anew.
export const STILL_SCALE = 1.5;

// Where a picture drawn at `at`, `width` × `height` CSS px with the margins above, lies in the
// same-sized view `now`: its centre relative to the view's centre and its half sizes (CSS px, y
// up), or null when it leaves part of the view uncovered or is scaled beyond STILL_SCALE.
export function placeStill(at: View, now: View, width: number, height: number): { x: number; y: number; hw: number; hh: number } | null {
  const k = now.zoom / at.zoom;
  if (!(k <= STILL_SCALE && k >= 1 / STILL_SCALE)) return null;
  const x = (at.centre[0] - now.centre[0]) * now.zoom;
  const y = (at.centre[1] - now.centre[1]) * now.zoom;
  const [mx, my] = margins(width, height);
  const hw = (width / 2 + mx) * k;
  const hh = (height / 2 + my) * k;
  // A hundredth of a pixel of rounding is no gap.
  if (Math.abs(x) + width / 2 > hw + 0.01 || Math.abs(y) + height / 2 > hh + 0.01) return null;
  return { x, y, hw, hh };
}

// The picture's margins past the view's sides (CSS px), whole pixels.
export function margins(width: number, height: number): [number, number] {
  return [Math.round(width * STILL_MARGIN), Math.round(height * STILL_MARGIN)];
}

// The picture itself: a colour texture with a depth buffer to draw the view into, and the quad
// that shows it.
export class StillPicture {
  private frame: WebGLFramebuffer | null;
  private colour: WebGLTexture | null;
  private depth: WebGLRenderbuffer | null;
  private program: WebGLProgram;
  private vao: WebGLVertexArrayObject | null;
  private rect: WebGLUniformLocation | null;
  // What the picture shows: the view it was drawn at, the frame's size and ratio, and the key of
  // everything else the drawing depends on; null before it is drawn.
  private shows: { view: View; width: number; height: number; ratio: number; key: string } | null = null;
  private size: [number, number] = [0, 0]; // device px

  constructor(
    private gl: WebGL2RenderingContext,
    link: (gl: WebGL2RenderingContext, vs: string, fs: string) => WebGLProgram,
  ) {
    this.program = link(gl, STILL_VS, STILL_FS);
    this.rect = gl.getUniformLocation(this.program, "uRect");
    this.vao = gl.createVertexArray();
    this.frame = gl.createFramebuffer();
    this.colour = gl.createTexture();
    this.depth = gl.createRenderbuffer();
  }

  // Draws the view `view` into the picture through `draw`, which is given the picture's size in
  // device px; the picture is made to that size first. Returns false when the renderer cannot
  // draw into it.
  keep(view: View, width: number, height: number, ratio: number, key: string, draw: (w: number, h: number) => void): boolean {
    const gl = this.gl;
    const [mx, my] = margins(width, height);
    const w = Math.max(1, Math.round((width + 2 * mx) * ratio));
    const h = Math.max(1, Math.round((height + 2 * my) * ratio));
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.frame);
    if (!this.shows || this.size[0] !== w || this.size[1] !== h) {
      gl.bindTexture(gl.TEXTURE_2D, this.colour);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, this.colour, 0);
      gl.bindRenderbuffer(gl.RENDERBUFFER, this.depth);
      gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH_COMPONENT24, w, h);
      gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.DEPTH_ATTACHMENT, gl.RENDERBUFFER, this.depth);
      this.size = [w, h];
    }
    const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
    if (complete) draw(w, h);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    this.shows = complete ? { view: { centre: [...view.centre], zoom: view.zoom }, width, height, ratio, key } : null;
    return complete;
  }

  // Shows the picture on the canvas (`canvas` device px) moved and scaled to the view `now`, over
  // `background`; false, drawing nothing, when the picture is not of this frame's kind or does not
  // cover the view.
  show(now: View, width: number, height: number, ratio: number, key: string, canvas: [number, number], background: [number, number, number]): boolean {
    const s = this.shows;
    if (!s || s.key !== key || s.width !== width || s.height !== height || s.ratio !== ratio) return false;
    const at = placeStill(s.view, now, width, height);
    if (!at) return false;
    const gl = this.gl;
    gl.viewport(0, 0, canvas[0], canvas[1]);
    gl.clearColor(background[0], background[1], background[2], 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    gl.useProgram(this.program);
    gl.bindVertexArray(this.vao);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.colour);
    gl.uniform4f(this.rect, at.x / (width / 2), at.y / (height / 2), at.hw / (width / 2), at.hh / (height / 2));
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindVertexArray(null);
    return true;
  }

  // Forgets what the picture shows and gives its memory back.
  drop(): void {
    if (!this.shows) return;
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, this.colour);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    gl.bindRenderbuffer(gl.RENDERBUFFER, this.depth);
    gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH_COMPONENT24, 1, 1);
    this.size = [1, 1];
    this.shows = null;
  }
}
