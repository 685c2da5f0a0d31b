// Draws a decoded picture into a pane of the view canvas at any zoom and position, with the
// macroblock overlays on top: kinds as tints, the quantiser map, the bits heat map, the coded
// blocks, the vectors as arrows and the macroblock grid; and, on a canvas of their own laid
// over it, the outlines of the macroblocks under the pointer and selected.
//
// Only what is visible is drawn: the picture's visible rectangle, tints from small maps of one
// pixel per macroblock (or block) scaled up without smoothing, and arrows, grid lines and
// labels of the visible macroblocks only. So a 4096 x 4096 picture draws as quickly at 8x as at
// fit, and at no zoom does a canvas exceed the window.
//
// A view is { zoom, x, y }: screen pixels per picture sample and the picture position at the
// pane's top-left corner. A picture is { image, width, height, info, layers }: image a canvas
// of the picture (or of a chroma plane, at half size: image.scale 2), info the inspection
// record (typed arrays, see quenver.mjs), layers a cache of the maps drawn for it.

// Tints by macroblock kind (quenver/inspect.h order); the page's legend uses the same colours.
export const KIND_TINTS = [
  [140, 140, 140, 0.45], // skipped
  [60, 130, 255, 0.45],  // inter
  [0, 200, 220, 0.45],   // inter+Q
  [190, 80, 255, 0.5],   // four vectors
  [255, 60, 50, 0.5],    // intra
  [255, 160, 0, 0.55],   // intra+Q
  [255, 255, 255, 0.6],  // concealed: filled from the reference after the picture failed
];
export const CODED_TINT = [255, 235, 0, 0.4];
export const KIND_INTER4V = 3;
const KIND_INTRA = 4;
const MB = 16;

function hslToRgb(h, s, l) {
  const a = s * Math.min(l, 1 - l);
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

export function quantiserTint(q) {
  const hue = 120 - Math.min(Math.max(q - 1, 0), 30) * 4; // 1 green .. 31 red
  return [...hslToRgb(hue, 0.9, 0.5), 0.5];
}

export function bitsTint(share) {
  const hue = 240 - share * 180; // few bits blue .. most bits yellow
  return [...hslToRgb(hue, 0.95, 0.35 + share * 0.25), 0.6];
}

// The most bits any macroblock took (at least 1): the top of the heat map's scale.
export function mostBits(info) {
  let most = 1;
  for (let i = 0; i < info.count; ++i) if (info.mbs.bits[i] > most) most = info.mbs.bits[i];
  return most;
}

// The centres and vectors (in samples) of a macroblock's arrows; none for intra and skipped.
export function macroblockArrows(info, i, mbx, mby) {
  const kind = info.mbs.kind[i];
  if (kind === 0 || kind >= KIND_INTRA) return [];
  const mv = info.mbs.mv;
  if (kind === KIND_INTER4V) {
    return [0, 1, 2, 3].map((b) => ({
      cx: mbx * MB + (b & 1) * 8 + 4, cy: mby * MB + (b >> 1) * 8 + 4, dx: mv[i * 8 + 2 * b] / 2, dy: mv[i * 8 + 2 * b + 1] / 2,
    }));
  }
  return [{ cx: mbx * MB + 8, cy: mby * MB + 8, dx: mv[i * 8] / 2, dy: mv[i * 8 + 1] / 2 }];
}

function drawArrow(ctx, x0, y0, x1, y1, zoom) {
  const len = Math.hypot(x1 - x0, y1 - y0);
  if (len < 0.5) {
    ctx.moveTo(x0 + Math.max(1, zoom * 0.6), y0);
    ctx.arc(x0, y0, Math.max(1, zoom * 0.6), 0, 2 * Math.PI);
    return;
  }
  const head = Math.min(len * 0.5, 3 + zoom * 1.5);
  const a = Math.atan2(y1 - y0, x1 - x0);
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.moveTo(x1 - head * Math.cos(a - 0.45), y1 - head * Math.sin(a - 0.45));
  ctx.lineTo(x1, y1);
  ctx.lineTo(x1 - head * Math.cos(a + 0.45), y1 - head * Math.sin(a + 0.45));
}

// A map of `cells` pixels per macroblock side, each pixel the tint tintOf(macroblock, cell)
// gives ([r, g, b, alpha] or null), as a canvas.
function tintMap(info, cells, tintOf) {
  const w = info.mbWidth * cells;
  const h = info.mbHeight * cells;
  const canvas = new OffscreenCanvas(Math.max(1, w), Math.max(1, h));
  const image = new ImageData(Math.max(1, w), Math.max(1, h));
  const data = image.data;
  for (let i = 0; i < info.count; ++i) {
    const mx = (i % info.mbWidth) * cells;
    const my = Math.floor(i / info.mbWidth) * cells;
    for (let c = 0; c < cells * cells; ++c) {
      const t = tintOf(i, c);
      if (!t) continue;
      const o = ((my + Math.floor(c / cells)) * w + mx + (c % cells)) * 4;
      data[o] = t[0];
      data[o + 1] = t[1];
      data[o + 2] = t[2];
      data[o + 3] = Math.round(t[3] * 255);
    }
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

// The coded-blocks map: the four luma blocks of each macroblock; on a chroma plane, that
// plane's block over the whole macroblock.
function codedMap(info, plane) {
  if (plane === 'u' || plane === 'v') {
    const bit = plane === 'u' ? 2 : 1;
    return tintMap(info, 1, (i) => (info.mbs.cbp[i] & bit ? CODED_TINT : null));
  }
  return tintMap(info, 2, (i, c) => (info.mbs.cbp[i] & (32 >> c) ? CODED_TINT : null));
}

function layer(picture, name, plane) {
  const key = name === 'coded' ? `coded-${plane}` : name;
  const layers = picture.layers;
  if (layers[key]) return layers[key];
  const info = picture.info;
  let map;
  if (name === 'kinds') map = tintMap(info, 1, (i) => KIND_TINTS[info.mbs.kind[i]]);
  else if (name === 'quant') map = tintMap(info, 1, (i) => quantiserTint(info.mbs.quantizer[i]));
  else if (name === 'bits') {
    const most = mostBits(info);
    map = tintMap(info, 1, (i) => bitsTint(info.mbs.bits[i] / most));
  } else map = codedMap(info, plane);
  layers[key] = map;
  return map;
}

// The picture rectangle a pane shows, clipped to the picture: [x0, y0, x1, y1] in samples.
export function visibleRect(pane, view, width, height) {
  return [
    Math.max(0, Math.floor(view.x)),
    Math.max(0, Math.floor(view.y)),
    Math.min(width, Math.ceil(view.x + pane.w / view.zoom)),
    Math.min(height, Math.ceil(view.y + pane.h / view.zoom)),
  ];
}

// Draws `picture` into the pane { x, y, w, h } of ctx's canvas. o: { kinds, quant, bits, coded,
// grid, vectors, plane }.
export function drawPane(ctx, pane, picture, view, o) {
  const z = view.zoom;
  ctx.save();
  ctx.beginPath();
  ctx.rect(pane.x, pane.y, pane.w, pane.h);
  ctx.clip();
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = '#0b0d10';
  ctx.fillRect(pane.x, pane.y, pane.w, pane.h);
  const { width, height, info, image } = picture;
  const [x0, y0, x1, y1] = visibleRect(pane, view, width, height);
  // Screen position of picture sample (x, y).
  const sx = (x) => pane.x + (x - view.x) * z;
  const sy = (y) => pane.y + (y - view.y) * z;
  if (image && x1 > x0 && y1 > y0) {
    const s = image.scale ?? 1;
    const ix0 = Math.floor(x0 / s);
    const iy0 = Math.floor(y0 / s);
    const ix1 = Math.min(image.canvas.width, Math.ceil(x1 / s));
    const iy1 = Math.min(image.canvas.height, Math.ceil(y1 / s));
    ctx.drawImage(image.canvas, ix0, iy0, ix1 - ix0, iy1 - iy0, sx(ix0 * s), sy(iy0 * s), (ix1 - ix0) * s * z,
      (iy1 - iy0) * s * z);
  }
  if (!info || info.count === 0 || x1 <= x0 || y1 <= y0) {
    ctx.restore();
    return;
  }
  // Overlays cover the visible picture only.
  ctx.beginPath();
  ctx.rect(sx(x0), sy(y0), (x1 - x0) * z, (y1 - y0) * z);
  ctx.clip();
  const { mbWidth, mbHeight } = info;
  const mx0 = Math.floor(x0 / MB);
  const my0 = Math.floor(y0 / MB);
  const mx1 = Math.min(mbWidth, Math.ceil(x1 / MB));
  const my1 = Math.min(mbHeight, Math.ceil(y1 / MB));
  const drawMap = (map) => {
    const cells = map.width / mbWidth;
    ctx.drawImage(map, mx0 * cells, my0 * cells, (mx1 - mx0) * cells, (my1 - my0) * cells, sx(mx0 * MB), sy(my0 * MB),
      (mx1 - mx0) * MB * z, (my1 - my0) * MB * z);
  };
  for (const name of ['kinds', 'quant', 'bits', 'coded']) if (o[name]) drawMap(layer(picture, name, o.plane));
  const cell = MB * z;
  if ((o.quant || o.bits) && cell >= 24) {
    ctx.fillStyle = '#fff';
    ctx.strokeStyle = 'rgba(0,0,0,0.8)';
    ctx.lineWidth = 3;
    ctx.font = `${Math.min(cell / 2.7, 16)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (let my = my0; my < my1; ++my) {
      for (let mx = mx0; mx < mx1; ++mx) {
        const i = my * mbWidth + mx;
        const text = String(o.quant ? info.mbs.quantizer[i] : info.mbs.bits[i]);
        ctx.strokeText(text, sx(mx * MB + 8), sy(my * MB + 8));
        ctx.fillText(text, sx(mx * MB + 8), sy(my * MB + 8));
      }
    }
  }
  if (o.grid && cell >= 4) {
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.35)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let x = mx0; x <= mx1; ++x) {
      ctx.moveTo(Math.round(sx(x * MB)) + 0.5, sy(my0 * MB));
      ctx.lineTo(Math.round(sx(x * MB)) + 0.5, sy(my1 * MB));
    }
    for (let y = my0; y <= my1; ++y) {
      ctx.moveTo(sx(mx0 * MB), Math.round(sy(y * MB)) + 0.5);
      ctx.lineTo(sx(mx1 * MB), Math.round(sy(y * MB)) + 0.5);
    }
    ctx.stroke();
  }
  // Arrows from macroblocks outside the view may reach into it: a margin of 64 samples (the
  // longest vector is 32 samples).
  if (o.vectors && cell >= 6) {
    const margin = 4;
    ctx.lineCap = 'round';
    ctx.beginPath();
    for (let my = Math.max(0, my0 - margin); my < Math.min(mbHeight, my1 + margin); ++my) {
      for (let mx = Math.max(0, mx0 - margin); mx < Math.min(mbWidth, mx1 + margin); ++mx) {
        for (const a of macroblockArrows(info, my * mbWidth + mx, mx, my)) {
          drawArrow(ctx, sx(a.cx), sy(a.cy), sx(a.cx + a.dx), sy(a.cy + a.dy), z);
        }
      }
    }
    for (const [colour, w] of [['rgba(0,0,0,0.85)', 3], ['#ffe14d', 1.5]]) {
      ctx.strokeStyle = colour;
      ctx.lineWidth = w;
      ctx.stroke();
    }
  }
  ctx.restore();
}

// The hover and selection outlines of a pane, on the transparent canvas laid over the view:
// moving the pointer redraws only these. o: { hover, selected }.
export function drawMarks(ctx, pane, info, view, o) {
  if (!info || info.count === 0) return;
  const z = view.zoom;
  ctx.save();
  ctx.beginPath();
  ctx.rect(pane.x, pane.y, pane.w, pane.h);
  ctx.clip();
  const outline = (index, colour, lineWidth) => {
    if (index < 0 || index >= info.count) return;
    const x = pane.x + ((index % info.mbWidth) * MB - view.x) * z;
    const y = pane.y + (Math.floor(index / info.mbWidth) * MB - view.y) * z;
    ctx.strokeStyle = colour;
    ctx.lineWidth = lineWidth;
    ctx.strokeRect(x + lineWidth / 2, y + lineWidth / 2, Math.max(1, MB * z - lineWidth), Math.max(1, MB * z - lineWidth));
  };
  outline(o.hover, 'rgba(255,255,255,0.9)', 1);
  outline(o.selected, '#5aa9ff', 2);
  ctx.restore();
}
