// The inspector page: opens a stream (file picker, drag and drop, a bundled sample or
// ?stream=URL), hands it to the decoding worker, and shows the timeline with its charts, the
// picture with its overlays at any zoom, and the picture and macroblock panels; a second
// stream may be opened beside it to compare. The view is kept in the address (see readUrl),
// so it can be shared and reopened. window.quenverInspector exposes the page's state for tests.
import { drawMarks, drawPane, mostBits } from './overlay.mjs';
import { macroblock, MB_KINDS, PICTURE_TYPES, SYNTAX_ELEMENTS } from './quenver.mjs';

const $ = (id) => document.getElementById(id);
const TYPE_COLOURS = ['#e5534b', '#4f8fe8', '#57ab5a', '#8b949e'];
const KIND_CONCEALED = 6;  // kQuenverMbConcealed: filled from the reference
const KIND_COLOURS = ['#8c8c8c', '#3c82ff', '#00c8dc', '#be50ff', '#ff3c32', '#ffa000'];
const FAILED_COLOUR = '#ff2d55';
const QUANT_COLOUR = '#ffe14d';
const PSNR_COLOUR = '#3fe0d0';
const ZOOMS = [0.125, 0.25, 0.5, 1, 2, 3, 4, 6, 8, 16, 32];
const OVERLAYS = { kinds: 'ov-kinds', vectors: 'ov-vectors', quant: 'ov-quant', bits: 'ov-bits', coded: 'ov-coded',
  grid: 'ov-grid' };
const PLANES = ['all', 'y', 'u', 'v'];
const MB = 16;

const state = {
  ready: false,
  stream: null,     // { id, name, url, format, error, headers, records, scanned, scanMs, done }
  compare: null,    // the same for the stream compared with it
  index: 0,         // picture asked for
  shown: null,      // { index, a, b, start, decoded, ms, cached } with a, b pictures (see onPicture)
  pending: false,   // a 'show' request is with the worker
  seq: 0,
  playing: false,
  playTimer: 0,
  lastShownAt: 0,
  shownTimes: [],
  hover: -1,
  selected: -1,
  view: { zoom: 2, x: 0, y: 0, fit: false },
  plane: 'all',
  mode: 'a',        // a: the stream, b: the one compared, diff: their difference, side: both
  log: true,        // timeline heights on a log scale
  startup: null,    // what the address asked for, applied as the stream opens
  detail: null,     // { index, mb, detail } the selected macroblock's levels and views (worker)
  detailAsked: '',  // the index/mb of the last such request
  block: -1,        // the block whose levels are shown (0..5; -1: the first coded one)
  messages: [],
};

const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });

// ---- messages on the page

function showMessage(text, kind = 'error') {
  const box = $('message');
  box.textContent = text;
  box.className = kind === 'error' ? 'message' : 'message info';
  box.hidden = false;
  state.messages.push({ kind, text });
}

function clearMessage() {
  $('message').hidden = true;
}

// ---- opening streams

// slot 'a': the stream inspected; 'b': a stream to compare with it. url: where it came from
// (kept in the address), or null for a file.
function openBytes(name, bytes, slot = 'a', url = null) {
  if (!state.ready) {
    showMessage('The decoder is still loading; try again in a moment.');
    return;
  }
  if (slot === 'b' && !state.stream) {
    showMessage('Open a stream first, then one to compare with it.');
    return;
  }
  clearMessage();
  state.opening = { slot, url };
  worker.postMessage({ type: 'open', slot, name, bytes }, [bytes]);
}

async function openFile(file, slot = 'a') {
  try {
    openBytes(file.name, await file.arrayBuffer(), slot);
  } catch (e) {
    showMessage(`${file.name}: cannot be read (${e.message})`);
  }
}

async function openUrl(url, slot = 'a') {
  const name = decodeURIComponent(url.split('/').pop() || url);
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    openBytes(name, await response.arrayBuffer(), slot, url);
  } catch (e) {
    showMessage(`${name}: cannot be loaded (${e.message})`);
  }
}

// The stream inspected decoded again with the deblocking filter on, compared with itself; in the
// address as compare=:deblocked.
const SELF_DEBLOCKED = ':deblocked';
function compareDeblocked() {
  if (!state.stream) {
    showMessage('Open a stream first.');
    return;
  }
  clearMessage();
  state.opening = { slot: 'b', url: SELF_DEBLOCKED };
  worker.postMessage({ type: 'compare-self', deblock: 1 });
}

function closeCompare() {
  if (!state.compare) return;
  worker.postMessage({ type: 'close', slot: 'b' });
  state.compare = null;
  if (state.mode !== 'a') setMode('a');
  renderCompareControls();
  request(true);
}

// ---- worker replies

function streamOf(slot, id) {
  const s = slot === 'b' ? state.compare : state.stream;
  return s?.id === id ? s : null;
}

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      state.ready = true;
      $('version').textContent = `libquenver ${m.version} (WebAssembly)`;
      document.body.dataset.ready = '1';
      startupStream();
      break;
    case 'failed':
      state.pending = false;
      stopPlaying();
      showMessage(m.message);
      break;
    case 'refused':
      showMessage(`${m.message}. ${state.stream ? 'The stream shown before stays open.' : ''}`.trim());
      break;
    case 'stream':
      if (m.slot === 'b') onCompareStream(m);
      else onStream(m);
      break;
    case 'scanned': {
      const s = streamOf(m.slot, m.id);
      if (!s) break;
      for (const r of m.records) s.records[r.index] = r;
      s.scanned += m.records.length;
      drawTimeline();
      if (m.slot === 'a' && state.shown && m.records.some((r) => r.index === state.shown.index)) {
        renderPicturePanel();
        // Shown before the scan came this far, and not as the scan decoded it: ask again, now
        // that the worker knows the results it chooses a start from.
        const r = s.records[state.shown.index];
        if (r.result !== state.shown.a.result || r.md5 !== state.shown.a.md5) request(true);
      } else if (m.slot === 'b' && state.shown) {
        renderPicturePanel();
      }
      updateSpeed();
      break;
    }
    case 'scan-done': {
      const s = streamOf(m.slot, m.id);
      if (!s) break;
      s.scanMs = m.ms;
      s.done = true;
      if (m.slot === 'a') {
        document.body.dataset.scanned = String(m.id);
        summarise();
      } else {
        document.body.dataset.compared = String(m.id);
      }
      updateSpeed();
      break;
    }
    case 'picture':
      onPicture(m);
      break;
    case 'macroblock':
      if (state.stream && m.id === state.stream.id) {
        state.detail = { index: m.index, mb: m.mb, detail: m.detail };
        renderBlockPanel();
        document.body.dataset.detail = `${m.index}/${m.mb}`;
      }
      break;
  }
};

worker.onerror = (e) => showMessage(`The decoding worker failed: ${e.message}`);

function streamState(m) {
  const url = state.opening?.slot === m.slot ? state.opening.url : null;
  return { id: m.id, name: m.name, url, format: m.format, error: m.error, headers: m.headers, records: [], scanned: 0,
    scanMs: 0, done: false };
}

function onStream(m) {
  stopPlaying();
  // A request for the stream before is forgotten: the worker drops one that reaches it after
  // the open, and an answer to one is ignored below by its stream id.
  state.pending = false;
  state.stream = streamState(m);
  state.compare = null;
  state.shown = null;
  state.hover = -1;
  state.shownTimes = [];
  const startup = state.startup;
  state.startup = null;
  state.selected = startup?.selected ?? -1;
  if (state.mode !== 'a' && !startup?.compare) setMode('a');
  document.body.dataset.stream = String(m.id);
  delete document.body.dataset.scanned;
  delete document.body.dataset.compared;
  $('stream-name').textContent = `${m.name} (${m.format === 'qvv' ? '.qvv file' : 'raw stream'}, ${m.headers.length} pictures)`;
  $('count').textContent = `of ${Math.max(0, m.headers.length - 1)}`;
  $('jump').max = String(Math.max(0, m.headers.length - 1));
  const t = $('timeline');
  t.setAttribute('aria-valuemax', String(Math.max(0, m.headers.length - 1)));
  if (m.error) showMessage(`${m.name} is damaged: ${m.error}. The ${m.headers.length} pictures before it are shown.`);
  else if (m.headers.length === 0) showMessage(`${m.name} holds no pictures.`, 'info');
  renderCompareControls();
  drawTimeline();
  if (m.headers.length > 0) goTo(startup?.picture ?? 0);
  if (startup?.compare === SELF_DEBLOCKED) compareDeblocked();
  else if (startup?.compare) openUrl(startup.compare, 'b');
}

function onCompareStream(m) {
  state.compare = streamState(m);
  delete document.body.dataset.compared;
  if (m.error) showMessage(`${m.name} is damaged: ${m.error}. The ${m.headers.length} pictures before it are compared.`);
  if (state.mode === 'a') setMode(state.pendingMode ?? 'side');
  state.pendingMode = null;
  renderCompareControls();
  drawTimeline();
  request(true);
}

function summarise() {
  const s = state.stream;
  const failed = s.records.filter((r) => r.result !== 0).length;
  if (failed > 0 && !s.error) {
    showMessage(`${s.name}: ${failed} of ${s.records.length} pictures failed to decode; they are marked on the timeline, ` +
      'and the pictures after them were decoded.', 'info');
  }
}

// A picture as the page keeps it: the worker's buffers as typed arrays, and the canvases made
// from them when first drawn (images, by plane) and the overlay maps (layers).
function pagePicture(p) {
  if (!p) return null;
  return { result: p.result, concealed: p.concealed ?? 0, stopMacroblock: p.stopMacroblock ?? -1,
    stopBit: p.stopBit ?? 0, width: p.width, height: p.height, info: p.info, md5: p.md5,
    rgba: p.rgba ? new Uint8ClampedArray(p.rgba) : null, i420: p.i420 ? new Uint8Array(p.i420) : null,
    images: {}, layers: {} };
}

function onPicture(m) {
  const s = state.stream;
  if (!s || m.id !== s.id) return;
  state.pending = false;
  if (!state.compare || m.compareId === state.compare.id) {
    state.shown = { index: m.index, a: pagePicture(m), b: state.compare ? pagePicture(m.b) : null, start: m.start,
      decoded: m.decoded, ms: m.ms, cached: m.cached };
    const now = performance.now();
    state.shownTimes.push(now);
    while (state.shownTimes.length > 1 && now - state.shownTimes[0] > 2000) state.shownTimes.shift();
    if (state.view.fit) fitView();
    render();
    document.body.dataset.shown = String(m.index);
  }
  if (state.index !== m.index || (state.compare && m.compareId !== state.compare.id)) request();
  else if (state.playing) schedulePlay();
}

// While playing, the timeline and the address follow at most every PLAY_REFRESH_MS (a trailing
// call catches up): redrawing them for every picture would cost more than the picture itself.
const PLAY_REFRESH_MS = 100;
function playThrottled(fn) {
  let last = 0;
  let timer = 0;
  return () => {
    const now = performance.now();
    if (!state.playing || now - last >= PLAY_REFRESH_MS) {
      clearTimeout(timer);
      timer = 0;
      last = now;
      fn();
    } else if (!timer) {
      timer = setTimeout(() => { timer = 0; last = performance.now(); fn(); }, PLAY_REFRESH_MS - (now - last));
    }
  };
}
const drawTimeline = playThrottled(() => drawTimelineNow());
const writeUrl = playThrottled(() => writeUrlNow());

// ---- navigation and playback

function count() {
  return state.stream ? state.stream.headers.length : 0;
}

// Asks the worker for the picture at state.index; `again` asks even for the one shown.
function request(again = false) {
  if (!state.stream) return;
  if (state.pending) return;
  if (!again && state.shown?.index === state.index && (!state.compare || state.shown.b)) return;
  state.pending = true;
  // While playing, the worker decodes the next picture ahead, as this one is drawn.
  worker.postMessage({ type: 'show', id: state.stream.id, index: state.index, seq: ++state.seq, ahead: state.playing });
}

function goTo(index) {
  if (!state.stream || count() === 0) return;
  state.index = Math.min(Math.max(0, index | 0), count() - 1);
  $('jump').value = String(state.index);
  const hd = state.stream.headers[state.index];
  $('timeline').setAttribute('aria-valuenow', String(state.index));
  $('timeline').setAttribute('aria-valuetext',
    `picture ${state.index}: ${hd.headerRead ? PICTURE_TYPES[hd.type] : 'header refused'}, ${hd.bytes} bytes`);
  drawTimeline();
  writeUrl();
  // The picture shown already is not asked for again: at a large size it is not kept in the
  // worker's cache, and decoding it anew would delay the step that follows.
  request();
}

function step(delta) {
  stopPlaying();
  goTo(state.index + delta);
}

function nextKey(direction) {
  const s = state.stream;
  if (!s) return;
  for (let i = state.index + direction; i >= 0 && i < count(); i += direction) {
    if (s.headers[i].headerRead && s.headers[i].type === 0) {
      stopPlaying();
      goTo(i);
      return;
    }
  }
}

function schedulePlay() {
  clearTimeout(state.playTimer);
  if (state.index >= count() - 1) {
    stopPlaying();
    return;
  }
  const rate = Number($('rate').value);
  const interval = rate > 0 ? 1000 / rate : 0;
  const wait = Math.max(0, state.lastShownAt + interval - performance.now());
  state.playTimer = setTimeout(() => {
    state.lastShownAt = performance.now();
    goTo(state.index + 1);
  }, wait);
}

function startPlaying() {
  if (!state.stream || count() === 0) return;
  if (state.index >= count() - 1) goTo(0);
  state.playing = true;
  state.lastShownAt = performance.now();
  $('play').setAttribute('aria-pressed', 'true');
  $('play').setAttribute('aria-label', 'Pause');
  $('play').textContent = 'Pause';
  if (!state.pending) schedulePlay();
}

function stopPlaying() {
  const was = state.playing;
  state.playing = false;
  clearTimeout(state.playTimer);
  $('play').setAttribute('aria-pressed', 'false');
  $('play').setAttribute('aria-label', 'Play');
  $('play').textContent = 'Play';
  if (was) {
    drawTimeline();
    writeUrl();
  }
}

function togglePlay() {
  if (state.playing) stopPlaying();
  else startPlaying();
}

// ---- the timeline and its charts

// Failed pictures: red and black stripes, as in the legend.
function failedPattern(ctx, ratio) {
  const tile = document.createElement('canvas');
  tile.width = tile.height = Math.round(6 * ratio);
  const t = tile.getContext('2d');
  t.fillStyle = '#000';
  t.fillRect(0, 0, tile.width, tile.height);
  t.strokeStyle = FAILED_COLOUR;
  t.lineWidth = 2.2 * ratio;
  t.beginPath();
  for (const o of [-tile.width, 0, tile.width]) {
    t.moveTo(o, tile.height);
    t.lineTo(o + tile.width, 0);
  }
  t.stroke();
  return ctx.createPattern(tile, 'repeat');
}

// The pictures of each timeline column: one bar per picture, or, when the pictures outnumber
// the canvas's pixels, one per pixel column for the pictures that fall in it (picture i in
// column floor(i * columns / n)): the largest one's height and type, failed when any failed
// (no failure is hidden by a neighbour), the highest quantiser, the lowest PSNR, the kinds
// summed.
function timelineColumns(w) {
  const s = state.stream;
  const n = s.headers.length;
  const columns = Math.min(n, w);
  const out = [];
  let i = 0;
  for (let c = 0; c < columns; ++c) {
    const end = Math.ceil(((c + 1) * n) / columns);
    const col = { first: i, largest: i, failed: false, scanned: true, quant: 0, psnr: Infinity, kinds: null };
    for (; i < end; ++i) {
      const hd = s.headers[i];
      const r = s.records[i];
      if (r ? r.result !== 0 : !hd.headerRead) col.failed = true;
      if (!r) col.scanned = false;
      if (hd.bytes > s.headers[col.largest].bytes) col.largest = i;
      if (r?.info?.valid && r.info.quantizer > col.quant) col.quant = r.info.quantizer;
      if (r?.kinds) {
        col.kinds ??= [0, 0, 0, 0, 0, 0];
        for (let k = 0; k < 6; ++k) col.kinds[k] += r.kinds[k];
      }
      const p = state.compare?.records[i]?.psnr;
      if (p) col.psnr = Math.min(col.psnr, p.all ?? 99);
    }
    out.push(col);
  }
  return out;
}

const TIMELINE = { top: 6, strip: 12 }; // failed marks above, the kinds strip below the bars

function drawTimelineNow() {
  const canvas = $('timeline');
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  const s = state.stream;
  if (!s || s.headers.length === 0) return;
  const n = s.headers.length;
  let most = 1;
  for (const hd of s.headers) if (hd.bytes > most) most = hd.bytes;
  const cols = timelineColumns(w);
  const barW = w / cols.length;
  const gap = barW > 4 ? 1 : 0;
  const top = TIMELINE.top * ratio;
  const strip = TIMELINE.strip * ratio;
  const barsBottom = h - strip - 2 * ratio;
  const barsH = barsBottom - top;
  const height = (bytes) => (state.log ? (barsH * Math.log1p(bytes)) / Math.log1p(most) : (barsH * bytes) / most);
  const failedFill = failedPattern(ctx, ratio);
  cols.forEach((col, c) => {
    const hd = s.headers[col.largest];
    const barH = Math.max(col.failed ? 12 * ratio : 3 * ratio, height(hd.bytes));
    const x = c * barW;
    const bw = Math.max(1, barW - gap);
    ctx.globalAlpha = col.scanned ? 1 : 0.45;
    ctx.fillStyle = col.failed ? failedFill : TYPE_COLOURS[hd.type] ?? '#888';
    ctx.fillRect(x, barsBottom - barH, bw, barH);
    if (col.failed) {
      ctx.fillStyle = FAILED_COLOUR;
      ctx.fillRect(x, 0, bw, 4 * ratio);
    }
    // The kinds strip: each column split by the share of each macroblock kind.
    if (col.kinds) {
      const total = col.kinds.reduce((a, b) => a + b, 0) || 1;
      let y = h;
      for (let k = 0; k < 6; ++k) {
        const kh = (strip * col.kinds[k]) / total;
        ctx.fillStyle = KIND_COLOURS[k];
        ctx.fillRect(x, y - kh, bw, kh);
        y -= kh;
      }
    }
  });
  ctx.globalAlpha = 1;
  // Lines over the bars: the quantiser (1..31 over the bars' height) and the PSNR (20..60 dB).
  const line = (colour, valueOf) => {
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1.5 * ratio;
    ctx.beginPath();
    let drawing = false;
    cols.forEach((col, c) => {
      const v = valueOf(col);
      if (v === null) {
        drawing = false;
        return;
      }
      const x = (c + 0.5) * barW;
      const y = barsBottom - barsH * Math.min(1, Math.max(0, v));
      if (drawing) ctx.lineTo(x, y);
      else ctx.moveTo(x, y);
      drawing = true;
    });
    ctx.stroke();
  };
  if ($('chart-quant').checked) line(QUANT_COLOUR, (col) => (col.quant > 0 ? (col.quant - 1) / 30 : null));
  if (state.compare) line(PSNR_COLOUR, (col) => (col.psnr === Infinity ? null : (col.psnr - 20) / 40));
  const cx = Math.floor((state.index * cols.length) / n) * barW;
  ctx.strokeStyle = '#fff';
  ctx.lineWidth = Math.max(1, ratio);
  ctx.strokeRect(cx + 0.5, 0.5, Math.max(2, barW - gap) - 1, h - 1);
}

function pictureAtTimeline(clientX) {
  const rect = $('timeline').getBoundingClientRect();
  const n = count();
  const columns = Math.min(n, Math.max(1, Math.round(rect.width * (window.devicePixelRatio || 1))));
  const c = Math.min(columns - 1, Math.max(0, Math.floor(((clientX - rect.left) / rect.width) * columns)));
  return Math.min(n - 1, Math.ceil((c * n) / columns));
}

function fmtPsnr(v) {
  return v === null || v === undefined ? 'identical' : `${v.toFixed(2)} dB`;
}

function timelineTip(e) {
  const tip = $('tip');
  if (!state.stream || count() === 0) {
    tip.hidden = true;
    return;
  }
  const i = pictureAtTimeline(e.clientX);
  const s = state.stream;
  const hd = s.headers[i];
  const r = s.records[i];
  const parts = [`picture ${i}`, hd.headerRead ? PICTURE_TYPES[hd.type] : 'header refused', `${hd.bytes} bytes`];
  if (r?.info?.valid) parts.push(`quantiser ${r.info.quantizer}`, `${r.info.pictureBits} bits`);
  if (r && r.result !== 0) parts.push(`failed: result ${r.result}`);
  if (r?.concealed) parts.push(`${r.concealed} macroblocks concealed from macroblock ${r.stopMacroblock}`);
  if (r?.kinds) parts.push(MB_KINDS.map((k, j) => `${k} ${r.kinds[j]}`).filter((t, j) => r.kinds[j] > 0).join(', '));
  const c = state.compare?.records[i];
  if (c?.psnr) parts.push(`PSNR ${fmtPsnr(c.psnr.all)}`);
  tip.textContent = parts.join(' · ');
  tip.hidden = false;
  const wrap = $('timeline').getBoundingClientRect();
  tip.style.left = `${Math.min(e.clientX - wrap.left + 12, wrap.width - tip.offsetWidth)}px`;
  tip.style.top = `${e.clientY - wrap.top + 16}px`;
}

// ---- the picture view

function overlayOptions() {
  const o = { plane: state.plane };
  for (const [name, id] of Object.entries(OVERLAYS)) o[name] = $(id).checked;
  return o;
}

// The view canvas's panes: one, or two side by side.
function panes() {
  const c = $('picture');
  if (state.mode === 'side' && state.compare) {
    const half = Math.floor((c.width - 4) / 2);
    return [{ x: 0, y: 0, w: half, h: c.height, slot: 'a' }, { x: c.width - half, y: 0, w: half, h: c.height, slot: 'b' }];
  }
  return [{ x: 0, y: 0, w: c.width, h: c.height, slot: state.mode === 'b' ? 'b' : state.mode === 'diff' ? 'diff' : 'a' }];
}

function greyImage(width, height, sample) {
  const canvas = new OffscreenCanvas(Math.max(1, width), Math.max(1, height));
  const image = new ImageData(Math.max(1, width), Math.max(1, height));
  const d = image.data;
  for (let i = 0, o = 0; i < width * height; ++i, o += 4) {
    const v = sample(i);
    d[o] = d[o + 1] = d[o + 2] = v;
    d[o + 3] = 255;
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

// Plane offsets and sizes in a picture's I420 bytes.
function planeLayout(p, plane) {
  const cw = (p.width + 1) >> 1;
  const ch = (p.height + 1) >> 1;
  if (plane === 'y') return { offset: 0, width: p.width, height: p.height, scale: 1 };
  return { offset: p.width * p.height + (plane === 'v' ? cw * ch : 0), width: cw, height: ch, scale: 2 };
}

// Whether a picture has samples to show: decoded, or failed and concealed.
function hasPicture(p) {
  return !!p && (p.result === 0 || p.concealed > 0);
}

// The canvas a picture shows in a plane, made when first asked for: { canvas, scale }.
function imageOf(p, plane) {
  if (!hasPicture(p)) return null;
  if (p.images[plane]) return p.images[plane];
  let image = null;
  if (plane === 'all' && p.rgba) {
    const canvas = new OffscreenCanvas(Math.max(1, p.width), Math.max(1, p.height));
    if (p.width > 0 && p.height > 0) canvas.getContext('2d').putImageData(new ImageData(p.rgba, p.width, p.height), 0, 0);
    image = { canvas, scale: 1 };
    // The canvas holds the pixels now; the array is kept only for a difference view.
    if (!state.compare) p.rgba = null;
  } else if (plane !== 'all' && p.i420) {
    const l = planeLayout(p, plane);
    image = { canvas: greyImage(l.width, l.height, (i) => p.i420[l.offset + i]), scale: l.scale };
  }
  p.images[plane] = image;
  return image;
}

// The difference of the two pictures, 128 + 4 (first - second), in the chosen plane (or per
// colour channel); null when either failed or their sizes differ.
function differenceImage(a, b, plane) {
  if (!hasPicture(a) || !hasPicture(b) || a.width !== b.width || a.height !== b.height) return null;
  const key = `diff-${plane}`;
  if (a.images[key] !== undefined) return a.images[key];
  let image = null;
  if (plane === 'all' && a.rgba && b.rgba) {
    const canvas = new OffscreenCanvas(Math.max(1, a.width), Math.max(1, a.height));
    const d = new ImageData(Math.max(1, a.width), Math.max(1, a.height));
    const x = a.rgba;
    const y = b.rgba;
    const out = d.data;
    for (let i = 0; i < x.length; i += 4) {
      out[i] = 128 + 4 * (x[i] - y[i]);
      out[i + 1] = 128 + 4 * (x[i + 1] - y[i + 1]);
      out[i + 2] = 128 + 4 * (x[i + 2] - y[i + 2]);
      out[i + 3] = 255;
    }
    canvas.getContext('2d').putImageData(d, 0, 0);
    image = { canvas, scale: 1 };
  } else if (plane !== 'all' && a.i420 && b.i420) {
    const l = planeLayout(a, plane);
    image = { canvas: greyImage(l.width, l.height, (i) => 128 + 4 * (a.i420[l.offset + i] - b.i420[l.offset + i])),
      scale: l.scale };
  }
  a.images[key] = image;
  return image;
}

function paneContent(slot) {
  const sh = state.shown;
  if (slot === 'diff') {
    return { picture: sh.a, image: differenceImage(sh.a, sh.b, state.plane),
      failure: !sh.b ? 'no picture to compare with' : 'the pictures cannot be compared (failed, or sizes differ)' };
  }
  const p = slot === 'b' ? sh.b : sh.a;
  return { picture: p, image: imageOf(p, state.plane), failure: null };
}

function drawPicture() {
  const sh = state.shown;
  const canvas = $('picture');
  sizeView();
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#0b0d10';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (!sh) return;
  const o = overlayOptions();
  renderScales(o, hasPicture(sh.a) ? sh.a.info : null);
  for (const pane of panes()) {
    const { picture: p, image, failure } = paneContent(pane.slot);
    if (p && (image || hasPicture(p))) {
      drawPane(ctx, pane, { width: p.width, height: p.height, info: hasPicture(p) ? p.info : null, image,
        layers: p.layers }, state.view, o);
    }
    if (p && p.concealed > 0 && image) {
      // Concealed: the picture is shown; a band says where decoding stopped.
      ctx.save();
      ctx.fillStyle = 'rgba(42, 13, 18, 0.85)';
      ctx.fillRect(pane.x, pane.y, Math.min(pane.w, 520), 28);
      ctx.fillStyle = '#fff';
      ctx.font = '14px system-ui, sans-serif';
      ctx.fillText(concealedText(p, pane.slot === 'b' ? 'The compared picture' : `Picture ${sh.index}`),
        pane.x + 10, pane.y + 19);
      ctx.restore();
    } else if (!p || p.result !== 0 || !image) {
      ctx.save();
      if (p && p.result !== 0) {
        ctx.fillStyle = '#2a0d12';
        ctx.fillRect(pane.x, pane.y, Math.min(pane.w, 352), 120);
      }
      ctx.fillStyle = '#fff';
      ctx.font = '16px system-ui, sans-serif';
      const name = pane.slot === 'b' ? 'The compared picture' : `Picture ${sh.index}`;
      const text = !p ? `${name}: none (the compared stream is shorter)`
        : p.result !== 0 ? `${name} failed: result ${p.result}`
          : image === null && pane.slot === 'diff' ? failure : `${name} is empty`;
      ctx.fillText(text, pane.x + 16, pane.y + 32);
      ctx.restore();
    }
  }
  drawOutlines();
  writeUrl();
}

// The hover and selection outlines only.
function drawOutlines() {
  const canvas = $('marks');
  const view = $('picture');
  if (canvas.width !== view.width || canvas.height !== view.height) {
    canvas.width = view.width;
    canvas.height = view.height;
  }
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const info = shownInfo();
  if (!info) return;
  for (const pane of panes()) drawMarks(ctx, pane, info, state.view, { hover: state.hover, selected: state.selected });
}

function shownInfo() {
  const a = state.shown?.a;
  return hasPicture(a) && a.info ? a.info : null;
}

// "NAME failed: result R at macroblock M (bit B), C macroblocks concealed".
function concealedText(p, name) {
  return `${name} failed: result ${p.result} at macroblock ${p.stopMacroblock} (bit ${p.stopBit}), ` +
    `${p.concealed} macroblocks concealed`;
}

// The concealment control: the open streams are decoded again, from the picture shown.
function setConcealment() {
  if (!state.stream) return;
  state.startup = { picture: state.index, selected: state.selected };
  worker.postMessage({ type: 'conceal', conceal: $('pb-conceal').checked });
}

// The view canvas takes the size of its frame; the picture moves and scales inside it.
function sizeView() {
  const wrap = $('canvas-wrap');
  const w = Math.max(1, wrap.clientWidth);
  const h = Math.max(1, wrap.clientHeight);
  const c = $('picture');
  if (c.width !== w || c.height !== h) {
    c.width = w;
    c.height = h;
    if (state.view.fit) fitView();
    clampView();
  }
}

function pictureSize() {
  const a = state.shown?.a;
  return a ? [a.width, a.height] : [0, 0];
}

function clampView() {
  const [w, h] = pictureSize();
  const pane = panes()[0];
  const v = state.view;
  const clampAxis = (pos, size, span) => (size * v.zoom <= span ? 0 : Math.min(Math.max(0, pos), size - span / v.zoom));
  v.x = clampAxis(v.x, w, pane.w);
  v.y = clampAxis(v.y, h, pane.h);
}

function fitView() {
  const [w, h] = pictureSize();
  const pane = panes()[0];
  if (w > 0 && h > 0) state.view.zoom = Math.min(pane.w / w, pane.h / h);
  state.view.x = 0;
  state.view.y = 0;
  state.view.fit = true;
}

// Zooms to `zoom` keeping the picture point under (ax, ay) of the pane where it is (the pane's
// centre by default).
function setZoom(zoom, anchor = null) {
  const v = state.view;
  const pane = panes()[0];
  const [ax, ay] = anchor ?? [pane.w / 2, pane.h / 2];
  const px = v.x + ax / v.zoom;
  const py = v.y + ay / v.zoom;
  v.zoom = Math.min(64, Math.max(1 / 64, zoom));
  v.x = px - ax / v.zoom;
  v.y = py - ay / v.zoom;
  v.fit = false;
  clampView();
  renderZoomControl();
  drawPicture();
}

function stepZoom(direction) {
  const z = state.view.zoom;
  const next = direction > 0 ? ZOOMS.find((s) => s > z * 1.001) : [...ZOOMS].reverse().find((s) => s < z / 1.001);
  if (next) setZoom(next);
}

function setFit() {
  fitView();
  renderZoomControl();
  drawPicture();
}

function renderZoomControl() {
  const select = $('zoom');
  const v = state.view;
  const custom = $('zoom-custom');
  if (v.fit) {
    select.value = 'fit';
    custom.hidden = true;
  } else if (ZOOMS.includes(v.zoom)) {
    select.value = String(v.zoom);
    custom.hidden = true;
  } else {
    custom.hidden = false;
    custom.value = String(v.zoom);
    custom.textContent = `${Math.round(v.zoom * 100)}%`;
    select.value = String(v.zoom);
  }
  $('zoom-label').textContent = `${Math.round(v.zoom * 1000) / 10}%`;
}

// ---- panels

function row(dl, term, value, cls) {
  const dt = document.createElement('dt');
  dt.textContent = term;
  const dd = document.createElement('dd');
  dd.textContent = value;
  if (cls) dd.className = cls;
  dl.append(dt, dd);
}

// The colour scales of the quantiser and bits overlays, when they are on.
function renderScales(o, info) {
  const parts = [];
  if (o.quant) parts.push('quantiser 1<span class="ramp quant"></span>31');
  if (o.bits && info?.count) parts.push(`bits 0<span class="ramp bits"></span>${mostBits(info)} (most in this picture)`);
  if (o.coded) parts.push(`<span class="swatch coded"></span>coded ${state.plane === 'u' ? 'Cb' : state.plane === 'v' ? 'Cr' : 'luma'} blocks`);
  if (o.vectors) parts.push('arrows: from the block centre to where its prediction comes from');
  if (state.mode === 'diff') parts.push('difference: mid-grey equal, 4x amplified');
  $('scales').innerHTML = parts.join(' &nbsp; · &nbsp; ');
}

function renderPicturePanel() {
  const dl = $('picture-panel');
  dl.replaceChildren();
  const s = state.stream;
  const sh = state.shown;
  if (!s || !sh) return;
  const p = sh.a;
  const hd = s.headers[sh.index];
  const r = s.records[sh.index];
  const info = r?.info ?? p.info;
  row(dl, 'index', `${sh.index} of ${s.headers.length - 1}`);
  row(dl, 'type', hd.headerRead ? PICTURE_TYPES[hd.type] : '— (header refused)');
  row(dl, 'version', info ? String(info.version) : '—');
  row(dl, 'quantiser', info ? String(info.quantizer) : '—');
  row(dl, 'size', hd.headerRead ? `${hd.width}x${hd.height}` : '—');
  row(dl, 'bytes', `${hd.bytes} at byte ${hd.offset}`);
  if (info && info.valid) row(dl, 'bits', `${info.pictureBits} (header ${info.headerBits})`);
  const syntax = p.result === 0 ? p.info?.syntax : null;
  if (syntax?.valid) elementRows(dl, syntax.total, syntax.headerBits);
  const result = r ? r.result : p.result;
  const meaning = r ? r.meaning : '';
  row(dl, 'result', `${result}${meaning ? ` — ${meaning}` : ''}`, result !== 0 ? 'bad' : '');
  row(dl, 'MD5', r ? (r.md5 ?? '—') : 'decoding…', 'md5');
  if (r?.kinds) row(dl, 'macroblocks', MB_KINDS.map((k, i) => `${k} ${r.kinds[i]}`).join(', '));
  if (r?.concealed) {
    row(dl, 'concealed', `${r.concealed} macroblocks, from macroblock ${r.stopMacroblock} (bit ${r.stopBit})`, 'bad');
  }
  row(dl, 'shown by', sh.cached ? 'the pictures kept' : sh.start < sh.index
    ? `decoding pictures ${sh.start} to ${sh.index} (${sh.ms.toFixed(1)} ms)` : `decoding it (${sh.ms.toFixed(1)} ms)`);
  if (state.compare) {
    const c = state.compare.records[sh.index];
    row(dl, 'compared', state.compare.name);
    if (sh.index >= state.compare.headers.length) row(dl, 'PSNR', '— (the compared stream is shorter)');
    else if (!c) row(dl, 'PSNR', 'decoding…');
    else if (!c.psnr) row(dl, 'PSNR', c.result !== 0 ? `— (compared picture failed: result ${c.result})` : '— (failed, or sizes differ)');
    else row(dl, 'PSNR', `${fmtPsnr(c.psnr.all)} (Y ${fmtPsnr(c.psnr.y)}, U ${fmtPsnr(c.psnr.u)}, V ${fmtPsnr(c.psnr.v)})`, 'psnr');
    if (c) row(dl, 'compared MD5', c.md5 ?? '—', 'md5');
  }
}

function renderMacroblockPanel() {
  const dl = $('mb-panel');
  dl.replaceChildren();
  const index = state.selected >= 0 ? state.selected : state.hover;
  const info = shownInfo();
  if (!info || index < 0 || index >= info.count) {
    row(dl, '—', info ? 'hover or click one' : 'no macroblock records for this picture');
    return;
  }
  const mb = macroblock(info, index);
  const x = index % info.mbWidth;
  const y = Math.floor(index / info.mbWidth);
  row(dl, 'macroblock', `${index} (column ${x}, row ${y})${state.selected === index ? ', selected' : ''}`);
  row(dl, 'kind', mb.kind === KIND_CONCEALED ? 'concealed' : MB_KINDS[mb.kind] ?? String(mb.kind));
  row(dl, 'quantiser', String(mb.quantizer));
  row(dl, 'coded blocks', `${mb.cbp.toString(2).padStart(6, '0')} (Y0 Y1 Y2 Y3 Cb Cr)`);
  const vectors = mb.kind === 3 ? mb.mv : mb.kind === 1 || mb.kind === 2 ? [mb.mv[0]] : [];
  row(dl, 'vectors', vectors.length ? vectors.map(([vx, vy]) => `(${vx / 2}, ${vy / 2})`).join(' ') + ' samples' : 'none');
  row(dl, 'bits', String(mb.bits));
  const syntax = info.syntax;
  if (syntax?.valid) elementRows(dl, elementsOf(syntax, index), null);
}

// ---- bits by syntax element, levels and the macroblock's views

const ELEMENT_NAMES = { mode: 'COD+MCBPC', cbpy: 'CBPY', dquant: 'DQUANT', vectors: 'MVD' };
const BLOCK_NAMES = ['Y0', 'Y1', 'Y2', 'Y3', 'Cb', 'Cr'];

// Macroblock i's bits by element: { mode, cbpy, dquant, vectors, y0 .. cr }.
function elementsOf(syntax, i) {
  const e = {};
  SYNTAX_ELEMENTS.forEach((name, k) => { e[name] = syntax.elements[i * SYNTAX_ELEMENTS.length + k]; });
  return e;
}

// Rows of bits by element, with a bar of their shares; `header` the picture header's bits (or
// null for a macroblock).
function elementRows(dl, e, header) {
  const luma = e.y0 + e.y1 + e.y2 + e.y3;
  const chroma = e.cb + e.cr;
  const parts = [['header', header ?? 0, '#8b949e'], ['mode', e.mode, '#e5534b'], ['cbpy', e.cbpy, '#ffa000'],
    ['dquant', e.dquant, '#ffe14d'], ['vectors', e.vectors, '#be50ff'], ['luma', luma, '#4f8fe8'], ['chroma', chroma, '#57ab5a']];
  const sum = parts.reduce((t, [, v]) => t + v, 0);
  const dt = document.createElement('dt');
  dt.textContent = 'by element';
  const dd = document.createElement('dd');
  dd.className = 'elements';
  const bar = document.createElement('span');
  bar.className = 'element-bar';
  for (const [name, v, colour] of parts) {
    if (v === 0) continue;
    const seg = document.createElement('span');
    seg.style.background = colour;
    seg.style.flexGrow = String(v);
    seg.title = `${name} ${v} bits`;
    bar.append(seg);
  }
  const text = document.createElement('span');
  text.className = 'element-text';
  const words = [];
  if (header !== null) words.push(`header ${header}`);
  for (const name of ['mode', 'cbpy', 'dquant', 'vectors']) words.push(`${ELEMENT_NAMES[name]} ${e[name]}`);
  words.push(`blocks ${BLOCK_NAMES.map((b, k) => `${b} ${e[SYNTAX_ELEMENTS[4 + k]]}`).join(' ')}`);
  text.textContent = `${words.join(' · ')} = ${sum}`;
  dd.append(bar, text);
  dl.append(dt, dd);
}

// Asks the worker for the selected macroblock's levels and views, once per picture and
// macroblock.
function askDetail() {
  const sh = state.shown;
  const info = shownInfo();
  if (!sh || !info?.syntax?.valid || state.selected < 0 || state.selected >= info.count) return;
  const key = `${state.stream.id}/${sh.index}/${state.selected}`;
  if (state.detailAsked === key) return;
  state.detailAsked = key;
  worker.postMessage({ type: 'macroblock', id: state.stream.id, index: sh.index, mb: state.selected });
}

// The plane the macroblock views show: Y unless the page shows Cb or Cr.
function viewPlane() {
  return state.plane === 'u' ? 1 : state.plane === 'v' ? 2 : 0;
}

// Draws 384 samples' plane `plane` (Y 16 x 16 at 0, Cb and Cr 8 x 8 at 256 and 320) on a
// canvas, each sample as `scale` pixels; residuals are shown about mid-grey.
function drawSamples(canvas, samples, plane, residual) {
  const n = plane === 0 ? 16 : 8;
  const at = plane === 0 ? 0 : 256 + 64 * (plane - 1);
  canvas.width = n;
  canvas.height = n;
  const ctx = canvas.getContext('2d');
  const image = ctx.createImageData(n, n);
  for (let i = 0; i < n * n; ++i) {
    const v = residual ? Math.max(0, Math.min(255, 128 + samples[at + i])) : samples[at + i];
    image.data.set([v, v, v, 255], 4 * i);
  }
  ctx.putImageData(image, 0, 0);
}

function renderBlockPanel() {
  const box = $('block-panel');
  const sh = state.shown;
  const info = shownInfo();
  const d = state.detail;
  const ok = sh && info?.syntax?.valid && state.selected >= 0 && d && d.index === sh.index && d.mb === state.selected && d.detail;
  box.hidden = !ok;
  $('block-none').hidden = Boolean(ok);
  $('block-none').textContent = !info?.syntax ? 'no syntax records for this picture'
    : !info.syntax.valid ? 'the picture failed: no syntax records' : 'click a macroblock for its levels and views';
  if (!ok) return;
  const mb = macroblock(info, state.selected);
  const coded = (b) => (mb.cbp & (32 >> b)) !== 0;
  let block = state.block;
  if (block < 0) {
    block = [0, 1, 2, 3, 4, 5].find(coded) ?? 0;
  }
  const tabs = $('block-tabs');
  tabs.replaceChildren();
  BLOCK_NAMES.forEach((name, b) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.setAttribute('aria-pressed', String(b === block));
    button.title = coded(b) ? 'coded' : 'not coded';
    if (!coded(b)) button.classList.add('uncoded');
    button.addEventListener('click', () => { state.block = b; renderBlockPanel(); });
    tabs.append(button);
  });
  const grid = $('levels');
  grid.replaceChildren();
  const levels = d.detail.levels;
  for (let r = 0; r < 8; ++r) {
    const tr = document.createElement('tr');
    for (let c = 0; c < 8; ++c) {
      const td = document.createElement('td');
      const v = levels[block * 64 + r * 8 + c];
      td.textContent = String(v);
      if (v !== 0) td.className = v > 0 ? 'pos' : 'neg';
      tr.append(td);
    }
    grid.append(tr);
  }
  const plane = viewPlane();
  drawSamples($('view-prediction'), d.detail.prediction, plane, false);
  drawSamples($('view-residual'), d.detail.residual, plane, true);
  drawSamples($('view-reconstruction'), d.detail.reconstruction, plane, false);
  const intra = mb.kind >= 4;
  $('views-note').textContent = `${['Y', 'Cb', 'Cr'][plane]} (plane choice); ` + (intra ? 'intra: nothing predicted, the residual is the picture'
    : d.detail.exact ? 'prediction = reconstruction − residual' : 'prediction = reconstruction − residual, inexact where the sum clipped');
}

function renderCompareControls() {
  const on = Boolean(state.compare);
  $('mode').disabled = !on;
  $('compare-close').hidden = !on;
  $('compare-name').textContent = on ? `beside: ${state.compare.name}` : '';
}

function render() {
  drawPicture();
  renderPicturePanel();
  renderMacroblockPanel();
  askDetail();
  renderBlockPanel();
  drawTimeline();
}

function updateSpeed() {
  const s = state.stream;
  const parts = [];
  if (s && s.done && s.scanMs > 0) parts.push(`decoded ${s.headers.length} in ${(s.scanMs / 1000).toFixed(2)} s: ${(s.headers.length / (s.scanMs / 1000)).toFixed(0)} pictures/s (decode + MD5)`);
  else if (s) parts.push(`decoding ${s.scanned}/${s.headers.length}…`);
  const t = state.shownTimes;
  if (t.length > 2 && state.playing) parts.push(`shown ${((t.length - 1) / ((t.at(-1) - t[0]) / 1000)).toFixed(1)} pictures/s`);
  $('speed').textContent = parts.join(' · ');
}

// ---- the address: the stream's URL (when it was opened from one), the picture, the view

const URL_KEYS = ['stream', 'compare', 'picture', 'zoom', 'x', 'y', 'overlays', 'plane', 'view', 'mb', 'scale'];

function writeUrlNow() {
  if (!state.stream || state.startup) return;
  const q = new URLSearchParams();
  if (state.stream.url) q.set('stream', state.stream.url);
  if (state.compare?.url) q.set('compare', state.compare.url);
  q.set('picture', String(state.index));
  const v = state.view;
  q.set('zoom', v.fit ? 'fit' : String(v.zoom));
  if (!v.fit) {
    q.set('x', String(v.x));
    q.set('y', String(v.y));
  }
  const on = Object.entries(OVERLAYS).filter(([, id]) => $(id).checked).map(([name]) => name);
  if (on.length) q.set('overlays', on.join(','));
  if (state.plane !== 'all') q.set('plane', state.plane);
  if (state.mode !== 'a' && state.compare) q.set('view', state.mode);
  if (state.selected >= 0) q.set('mb', String(state.selected));
  if (!state.log) q.set('scale', 'linear');
  // Keys this page does not know stay as they were.
  for (const [k, val] of new URLSearchParams(location.search)) if (!URL_KEYS.includes(k)) q.set(k, val);
  const search = `?${q.toString().replaceAll('%2C', ',').replaceAll('%2F', '/')}`;
  if (search !== location.search) history.replaceState(null, '', search);
}

// Applies what the address asks for; the picture, selection and comparison wait for the stream.
function readUrl() {
  const q = new URLSearchParams(location.search);
  const overlays = (q.get('overlays') ?? '').split(',').filter(Boolean);
  for (const [name, id] of Object.entries(OVERLAYS)) $(id).checked = overlays.includes(name);
  const zoom = q.get('zoom');
  if (zoom === 'fit') state.view = { zoom: 1, x: 0, y: 0, fit: true };
  else if (zoom && Number(zoom) > 0) {
    state.view = { zoom: Number(zoom), x: Number(q.get('x')) || 0, y: Number(q.get('y')) || 0, fit: false };
  }
  if (PLANES.includes(q.get('plane'))) state.plane = q.get('plane');
  $('plane').value = state.plane;
  state.log = q.get('scale') !== 'linear';
  $('log').checked = state.log;
  if (['b', 'diff', 'side'].includes(q.get('view'))) state.pendingMode = q.get('view');
  renderZoomControl();
  const stream = q.get('stream');
  if (!stream) return null;
  const picture = Number(q.get('picture'));
  const mb = q.get('mb');
  return { stream, compare: q.get('compare'), picture: Number.isInteger(picture) && picture >= 0 ? picture : 0,
    selected: mb !== null && Number.isInteger(Number(mb)) ? Number(mb) : -1 };
}

// ---- export

function download(name, type, data) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], { type }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function baseName() {
  return (state.stream?.name ?? 'stream').replace(/\.[^.]*$/, '');
}

const PICTURE_COLUMNS = ['index', 'offset', 'bytes', 'result', 'type', 'width', 'height', 'version', 'quantizer',
  'headerBits', 'pictureBits', 'md5', ...MB_KINDS.map((k) => `mb ${k}`)];

function pictureRows() {
  const s = state.stream;
  return s.headers.map((hd, i) => {
    const r = s.records[i];
    const row = { index: i, offset: hd.offset, bytes: hd.bytes, result: r?.result ?? null,
      type: hd.headerRead ? PICTURE_TYPES[hd.type] : null, width: hd.headerRead ? hd.width : null,
      height: hd.headerRead ? hd.height : null, version: r?.info?.version ?? null, quantizer: r?.info?.quantizer ?? null,
      headerBits: r?.info?.valid ? r.info.headerBits : null, pictureBits: r?.info?.valid ? r.info.pictureBits : null,
      md5: r?.md5 ?? null };
    MB_KINDS.forEach((k, j) => { row[`mb ${k}`] = r?.kinds ? r.kinds[j] : null; });
    const c = state.compare?.records[i];
    if (state.compare) {
      for (const plane of ['all', 'y', 'u', 'v']) row[`psnr ${plane}`] = c?.psnr ? c.psnr[plane] ?? 'inf' : null;
    }
    return row;
  });
}

function macroblockRows() {
  const info = shownInfo();
  if (!info) return [];
  const rows = [];
  for (let i = 0; i < info.count; ++i) {
    const mb = macroblock(info, i);
    const r = { index: i, column: i % info.mbWidth, row: Math.floor(i / info.mbWidth), kind: MB_KINDS[mb.kind],
      quantizer: mb.quantizer, cbp: mb.cbp, mv: mb.mv, bits: mb.bits };
    if (info.syntax?.valid) r.syntax = elementsOf(info.syntax, i);
    rows.push(r);
  }
  return rows;
}

function csv(rows, columns) {
  const cell = (v) => (v === null || v === undefined ? '' : /[",\n]/.test(String(v)) ? `"${String(v).replaceAll('"', '""')}"` : String(v));
  return [columns.join(','), ...rows.map((r) => columns.map((c) => cell(r[c])).join(','))].join('\n') + '\n';
}

// The export texts by name, for the buttons and for tests.
function exportText(what) {
  if (!state.stream) return null;
  if (what === 'pictures.json') return JSON.stringify({ stream: state.stream.name, pictures: pictureRows() }, null, 1);
  if (what === 'pictures.csv') {
    const rows = pictureRows();
    return csv(rows, rows.length ? Object.keys(rows[0]) : PICTURE_COLUMNS);
  }
  const index = state.shown?.index ?? 0;
  if (what === 'macroblocks.json') return JSON.stringify({ stream: state.stream.name, picture: index, macroblocks: macroblockRows() }, null, 1);
  if (what === 'macroblocks.csv') {
    const rows = macroblockRows().map((r) => {
      const flat = { ...r };
      delete flat.mv;
      delete flat.syntax;
      r.mv.forEach(([x, y], b) => { flat[`mv${b} x`] = x; flat[`mv${b} y`] = y; });
      for (const name of SYNTAX_ELEMENTS) flat[`${name} bits`] = r.syntax ? r.syntax[name] : null;
      return flat;
    });
    return csv(rows, ['index', 'column', 'row', 'kind', 'quantizer', 'cbp', 'mv0 x', 'mv0 y', 'mv1 x', 'mv1 y', 'mv2 x',
      'mv2 y', 'mv3 x', 'mv3 y', 'bits', ...SYNTAX_ELEMENTS.map((name) => `${name} bits`)]);
  }
  return null;
}

function exportAs(what) {
  if (!state.stream) return;
  const picture = `picture-${state.shown?.index ?? 0}`;
  if (what === 'png') {
    // The view as shown, outlines included.
    const c = document.createElement('canvas');
    c.width = $('picture').width;
    c.height = $('picture').height;
    const ctx = c.getContext('2d');
    ctx.drawImage($('picture'), 0, 0);
    ctx.drawImage($('marks'), 0, 0);
    c.toBlob((blob) => download(`${baseName()}-${picture}.png`, 'image/png', blob), 'image/png');
    return;
  }
  const text = exportText(what);
  const [kind, ext] = what.split('.');
  const name = kind === 'pictures' ? `${baseName()}-pictures.${ext}` : `${baseName()}-${picture}-macroblocks.${ext}`;
  download(name, ext === 'csv' ? 'text/csv' : 'application/json', text);
}

// ---- input

// The pane and picture position under a pointer event: { pane, px, py } in samples.
function pointAt(event) {
  const rect = $('picture').getBoundingClientRect();
  const cx = event.clientX - rect.left;
  const cy = event.clientY - rect.top;
  const pane = panes().find((p) => cx >= p.x && cx < p.x + p.w) ?? panes()[0];
  return { pane, cx: cx - pane.x, cy: cy - pane.y, px: state.view.x + (cx - pane.x) / state.view.zoom,
    py: state.view.y + (cy - pane.y) / state.view.zoom };
}

function macroblockAt(event) {
  const info = shownInfo();
  if (!info) return -1;
  const { px, py } = pointAt(event);
  const x = Math.floor(px / MB);
  const y = Math.floor(py / MB);
  if (x < 0 || y < 0 || x >= info.mbWidth || y >= info.mbHeight) return -1;
  if (px >= state.shown.a.width || py >= state.shown.a.height) return -1;
  return y * info.mbWidth + x;
}

function toggle(id) {
  $(id).checked = !$(id).checked;
  drawPicture();
}

function setPlane(plane) {
  state.plane = plane;
  $('plane').value = plane;
  drawPicture();
  renderBlockPanel();
}

function setMode(mode) {
  state.mode = state.compare || mode === 'a' ? mode : 'a';
  $('mode').value = state.mode;
  if (state.view.fit) fitView();
  clampView();
  drawPicture();
}

function cycle(list, current, direction = 1) {
  return list[(list.indexOf(current) + direction + list.length) % list.length];
}

function setSelected(index) {
  if (index !== state.selected) state.block = -1;
  state.selected = index;
  drawOutlines();
  renderMacroblockPanel();
  askDetail();
  renderBlockPanel();
  writeUrl();
}

// Keys step pictures wherever the focus is, unless a text field has it; Shift with the arrows
// moves the macroblock selection.
const KEYS = {
  ' ': togglePlay,
  ArrowLeft: () => step(-1),
  ArrowRight: () => step(1),
  ArrowUp: () => step(-1),
  ArrowDown: () => step(1),
  PageUp: () => step(-10),
  PageDown: () => step(10),
  Home: () => { stopPlaying(); goTo(0); },
  End: () => { stopPlaying(); goTo(count() - 1); },
  k: () => nextKey(1),
  K: () => nextKey(-1),
  '+': () => stepZoom(1),
  '=': () => stepZoom(1),
  '-': () => stepZoom(-1),
  f: setFit,
  1: () => setZoom(1),
  t: () => toggle('ov-kinds'),
  v: () => toggle('ov-vectors'),
  q: () => toggle('ov-quant'),
  b: () => toggle('ov-bits'),
  c: () => toggle('ov-coded'),
  g: () => toggle('ov-grid'),
  p: () => setPlane(cycle(PLANES, state.plane)),
  P: () => setPlane(cycle(PLANES, state.plane, -1)),
  d: () => { if (state.compare) setMode(cycle(['a', 'b', 'diff', 'side'], state.mode)); },
  l: () => { state.log = !state.log; $('log').checked = state.log; drawTimeline(); writeUrl(); },
  Escape: () => setSelected(-1),
};

const SELECTION_STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

// Moves the selection by a Shift+arrow; true when the key was one.
function moveSelection(key) {
  const stepBy = SELECTION_STEPS[key];
  const info = shownInfo();
  if (!stepBy) return false;
  if (!info || info.count === 0) return true;
  // The macroblocks that hold visible samples.
  const columns = Math.min(info.mbWidth, Math.ceil(state.shown.a.width / 16));
  const rows = Math.min(info.mbHeight, Math.ceil(state.shown.a.height / 16));
  if (columns === 0 || rows === 0) return true;
  if (state.selected < 0) {
    setSelected(0);
  } else {
    const x = Math.min(columns - 1, Math.max(0, (state.selected % info.mbWidth) + stepBy[0]));
    const y = Math.min(rows - 1, Math.max(0, Math.floor(state.selected / info.mbWidth) + stepBy[1]));
    setSelected(y * info.mbWidth + x);
  }
  return true;
}

function isTextField(t) {
  if (t instanceof HTMLTextAreaElement || t?.isContentEditable) return true;
  return t instanceof HTMLInputElement && !['checkbox', 'radio', 'file', 'button', 'range'].includes(t.type);
}

document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const t = e.target;
  if (isTextField(t)) return;
  if (t instanceof HTMLButtonElement && (e.key === ' ' || e.key === 'Enter')) {
    // A focused button answers Space itself; playback gets it from every other place.
    if (t.id !== 'play' || e.key !== ' ') return;
  }
  // A focused list keeps its letters and arrows for choosing; the picture keys still work
  // once it is left (Tab or a click elsewhere).
  if (t instanceof HTMLSelectElement && !['Escape', ' '].includes(e.key)) return;
  if (e.shiftKey && moveSelection(e.key)) {
    e.preventDefault();
    return;
  }
  const action = KEYS[e.key];
  if (!action) return;
  e.preventDefault();
  action();
});

$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) openFile(file);
  $('file').value = '';
});
$('compare-file').addEventListener('change', () => {
  const file = $('compare-file').files[0];
  if (file) openFile(file, 'b');
  $('compare-file').value = '';
});
$('compare-close').addEventListener('click', closeCompare);
$('compare-deblocked').addEventListener('click', compareDeblocked);
$('sample').addEventListener('change', () => {
  if ($('sample').value) openUrl($('sample').value);
  $('sample').blur();
});
$('first').addEventListener('click', KEYS.Home);
$('last').addEventListener('click', KEYS.End);
$('prev').addEventListener('click', () => step(-1));
$('next').addEventListener('click', () => step(1));
$('play').addEventListener('click', togglePlay);
$('jump').addEventListener('change', () => { stopPlaying(); goTo(Number($('jump').value)); });
$('pb-conceal').addEventListener('change', setConcealment);
$('zoom').addEventListener('change', () => {
  const v = $('zoom').value;
  if (v === 'fit') setFit();
  else setZoom(Number(v));
});
$('plane').addEventListener('change', () => setPlane($('plane').value));
$('mode').addEventListener('change', () => setMode($('mode').value));
$('log').addEventListener('change', () => { state.log = $('log').checked; drawTimeline(); writeUrl(); });
$('chart-quant').addEventListener('change', drawTimeline);
for (const id of Object.values(OVERLAYS)) $(id).addEventListener('change', drawPicture);
for (const b of document.querySelectorAll('[data-export]')) b.addEventListener('click', () => exportAs(b.dataset.export));
setInterval(updateSpeed, 500);

$('timeline').addEventListener('click', (e) => {
  if (!state.stream || count() === 0) return;
  stopPlaying();
  goTo(pictureAtTimeline(e.clientX));
});
$('timeline').addEventListener('mousemove', timelineTip);
$('timeline').addEventListener('mouseleave', () => { $('tip').hidden = true; });

// Pointer on the picture: hover shows a macroblock, a click selects it, a drag pans, the wheel
// zooms about the pointer.
const pictureCanvas = $('picture');
let drag = null;
pictureCanvas.addEventListener('pointerdown', (e) => {
  if (e.button !== 0) return;
  drag = { x: e.clientX, y: e.clientY, vx: state.view.x, vy: state.view.y, moved: false };
  pictureCanvas.setPointerCapture(e.pointerId);
});
pictureCanvas.addEventListener('pointermove', (e) => {
  if (drag) {
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag.moved = true;
    pictureCanvas.classList.add('panning');
    state.view.x = drag.vx - dx / state.view.zoom;
    state.view.y = drag.vy - dy / state.view.zoom;
    state.view.fit = false;
    clampView();
    renderZoomControl();
    drawPicture();
    return;
  }
  const index = macroblockAt(e);
  if (index === state.hover) return;
  state.hover = index;
  drawOutlines();
  renderMacroblockPanel();
});
pictureCanvas.addEventListener('pointerup', (e) => {
  const was = drag;
  drag = null;
  pictureCanvas.classList.remove('panning');
  if (!was || was.moved) return;
  const index = macroblockAt(e);
  setSelected(index === state.selected ? -1 : index);
});
pictureCanvas.addEventListener('pointercancel', () => { drag = null; });
pictureCanvas.addEventListener('mouseleave', () => {
  if (state.hover < 0) return;
  state.hover = -1;
  drawOutlines();
  renderMacroblockPanel();
});
pictureCanvas.addEventListener('wheel', (e) => {
  e.preventDefault();
  const { cx, cy } = pointAt(e);
  const notches = Math.max(-5, Math.min(5, -e.deltaY / (e.deltaMode === 0 ? 100 : 3)));
  setZoom(state.view.zoom * 1.25 ** notches, [cx, cy]);
}, { passive: false });

// Drag and drop anywhere on the page.
let dragDepth = 0;
document.addEventListener('dragenter', (e) => {
  e.preventDefault();
  if (++dragDepth === 1) document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    document.body.classList.remove('dragging');
  }
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  const file = e.dataTransfer?.files?.[0];
  if (file) openFile(file);
});
window.addEventListener('resize', () => {
  drawTimeline();
  drawPicture();
});

function startupStream() {
  state.startup = readUrl();
  if (state.startup) openUrl(state.startup.stream);
}

// For tests and the curious: the page's own data. `shown` lists the macroblocks as objects.
function described(p) {
  if (!p) return null;
  const { rgba, i420, images, layers, ...rest } = p;
  if (!p.info) return rest;
  const macroblocks = [];
  const syntax = p.info.syntax;
  for (let i = 0; i < p.info.count; ++i) {
    const m = macroblock(p.info, i);
    if (syntax?.valid) m.syntax = elementsOf(syntax, i);
    macroblocks.push(m);
  }
  const { mbs, ...summary } = p.info;
  const picture = syntax ? { ...syntax, elements: undefined } : null;
  return { ...rest, info: { ...summary, syntax: picture, macroblocks } };
}

window.quenverInspector = {
  get stream() { return state.stream; },
  get compare() { return state.compare; },
  get shown() {
    const sh = state.shown;
    if (!sh) return null;
    const a = described(sh.a);
    return { ...a, index: sh.index, start: sh.start, decoded: sh.decoded, ms: sh.ms, cached: sh.cached, b: described(sh.b) };
  },
  get index() { return state.index; },
  get playing() { return state.playing; },
  get view() { return { ...state.view, mode: state.mode, plane: state.plane, selected: state.selected }; },
  get messages() { return state.messages; },
  get detail() {
    const d = state.detail;
    return d && d.detail ? { index: d.index, mb: d.mb, levels: Array.from(d.detail.levels), exact: d.detail.exact,
      prediction: Array.from(d.detail.prediction), residual: Array.from(d.detail.residual),
      reconstruction: Array.from(d.detail.reconstruction) } : d;
  },
  open: openBytes,
  goTo,
  setZoom,
  // Puts picture sample (x, y) at the view's top-left corner (as far as the picture reaches).
  panTo(x, y) {
    state.view.x = x;
    state.view.y = y;
    state.view.fit = false;
    clampView();
    drawPicture();
  },
  exportText,
};
