// Draws a decoded picture at a zoom, with the macroblock overlays on top: kinds as tints, the
// quantiser map, the bits heat map, the vectors as arrows and the macroblock grid; and, on a
// canvas of their own laid over it, the outlines of the macroblocks under the pointer and
// selected.

// Tints by macroblock kind (quenver/inspect.h order); the page's legend uses the same colours.
export const KIND_TINTS = [
  'rgba(140, 140, 140, 0.45)', // skipped
  'rgba(60, 130, 255, 0.45)',  // inter
  'rgba(0, 200, 220, 0.45)',   // inter+Q
  'rgba(190, 80, 255, 0.5)',   // four vectors
  'rgba(255, 60, 50, 0.5)',    // intra
  'rgba(255, 160, 0, 0.55)',   // intra+Q
];
export const KIND_INTER4V = 3;
const KIND_INTRA = 4;
const MB = 16;

function quantiserColour(q) {
  const hue = 120 - Math.min(Math.max(q - 1, 0), 30) * 4; // 1 green .. 31 red
  return `hsla(${hue}, 90%, 50%, 0.5)`;
}

function bitsColour(share) {
  const hue = 240 - share * 180; // few bits blue .. most bits yellow
  return `hsla(${hue}, 95%, ${35 + share * 25}%, 0.6)`;
}

// The most bits any macroblock took (at least 1): the top of the heat map's scale. A loop,
// as spreading 65536 macroblocks into Math.max would come near the engine's argument limit.
export function mostBits(macroblocks) {
  let most = 1;
  for (const mb of macroblocks) if (mb.bits > most) most = mb.bits;
  return most;
}

// The centres and vectors (in samples) of a macroblock's arrows; none for intra and skipped.
export function macroblockArrows(mb, mbx, mby) {
  if (mb.kind === 0 || mb.kind >= KIND_INTRA) return [];
  if (mb.kind === KIND_INTER4V) {
    return mb.mv.map(([x, y], b) => ({
      cx: mbx * MB + (b & 1) * 8 + 4, cy: mby * MB + (b >> 1) * 8 + 4, dx: x / 2, dy: y / 2,
    }));
  }
  return [{ cx: mbx * MB + 8, cy: mby * MB + 8, dx: mb.mv[0][0] / 2, dy: mb.mv[0][1] / 2 }];
}

function drawArrow(ctx, x0, y0, x1, y1, zoom) {
  const len = Math.hypot(x1 - x0, y1 - y0);
  if (len < 0.5) {
    ctx.beginPath();
    ctx.arc(x0, y0, Math.max(1, zoom * 0.6), 0, 2 * Math.PI);
    ctx.fill();
    return;
  }
  const head = Math.min(len * 0.5, 3 + zoom * 1.5);
  const a = Math.atan2(y1 - y0, x1 - x0);
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.moveTo(x1 - head * Math.cos(a - 0.45), y1 - head * Math.sin(a - 0.45));
  ctx.lineTo(x1, y1);
  ctx.lineTo(x1 - head * Math.cos(a + 0.45), y1 - head * Math.sin(a + 0.45));
  ctx.stroke();
}

// source: a canvas holding the picture at 1x (or null for a picture that failed).
// info: the picture's inspection record (or null). o: { zoom, kinds, vectors, quant, bits,
// grid }.
export function drawView(canvas, source, width, height, info, o) {
  const z = o.zoom;
  canvas.width = Math.max(1, width * z);
  canvas.height = Math.max(1, height * z);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = '#0b0d10';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (source) ctx.drawImage(source, 0, 0, width * z, height * z);
  if (!info || !info.macroblocks.length) return;

  const { mbWidth, mbHeight, macroblocks } = info;
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, width * z, height * z);
  ctx.clip();
  const fillEach = (colourOf) => {
    for (let i = 0; i < macroblocks.length; ++i) {
      const colour = colourOf(macroblocks[i]);
      if (!colour) continue;
      ctx.fillStyle = colour;
      ctx.fillRect((i % mbWidth) * MB * z, Math.floor(i / mbWidth) * MB * z, MB * z, MB * z);
    }
  };
  if (o.kinds) fillEach((mb) => KIND_TINTS[mb.kind]);
  if (o.quant) fillEach((mb) => quantiserColour(mb.quantizer));
  if (o.bits) {
    const most = mostBits(macroblocks);
    fillEach((mb) => bitsColour(mb.bits / most));
  }
  if ((o.quant || o.bits) && z >= 2) {
    ctx.fillStyle = '#fff';
    ctx.strokeStyle = 'rgba(0,0,0,0.8)';
    ctx.lineWidth = 3;
    ctx.font = `${Math.min(6 * z, 16)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (let i = 0; i < macroblocks.length; ++i) {
      const text = String(o.quant ? macroblocks[i].quantizer : macroblocks[i].bits);
      const x = ((i % mbWidth) * MB + 8) * z;
      const y = (Math.floor(i / mbWidth) * MB + 8) * z;
      ctx.strokeText(text, x, y);
      ctx.fillText(text, x, y);
    }
  }
  if (o.grid) {
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.35)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let x = 0; x <= mbWidth; ++x) {
      ctx.moveTo(x * MB * z + 0.5, 0);
      ctx.lineTo(x * MB * z + 0.5, mbHeight * MB * z);
    }
    for (let y = 0; y <= mbHeight; ++y) {
      ctx.moveTo(0, y * MB * z + 0.5);
      ctx.lineTo(mbWidth * MB * z, y * MB * z + 0.5);
    }
    ctx.stroke();
  }
  if (o.vectors) {
    ctx.lineCap = 'round';
    for (const [colour, w] of [['rgba(0,0,0,0.85)', 3], ['#ffe14d', 1.5]]) {
      ctx.strokeStyle = colour;
      ctx.fillStyle = colour;
      ctx.lineWidth = w;
      for (let i = 0; i < macroblocks.length; ++i) {
        for (const a of macroblockArrows(macroblocks[i], i % mbWidth, Math.floor(i / mbWidth))) {
          drawArrow(ctx, a.cx * z, a.cy * z, (a.cx + a.dx) * z, (a.cy + a.dy) * z, z);
        }
      }
    }
  }
  ctx.restore();
}

// The hover and selection outlines, on a transparent canvas laid over the picture's: moving
// the pointer redraws only these, not a picture that may be 8192 pixels square with overlays.
// o: { zoom, hover, selected } as for drawView.
export function drawMarks(canvas, width, height, info, o) {
  const z = o.zoom;
  const w = Math.max(1, width * z);
  const h = Math.max(1, height * z);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  if (!info || !info.macroblocks.length) return;
  const { mbWidth, macroblocks } = info;
  const outline = (index, colour, lineWidth) => {
    if (index < 0 || index >= macroblocks.length) return;
    ctx.strokeStyle = colour;
    ctx.lineWidth = lineWidth;
    ctx.strokeRect((index % mbWidth) * MB * z + lineWidth / 2, Math.floor(index / mbWidth) * MB * z + lineWidth / 2,
      MB * z - lineWidth, MB * z - lineWidth);
  };
  outline(o.hover, 'rgba(255,255,255,0.9)', 1);
  outline(o.selected, '#5aa9ff', 2);
}
