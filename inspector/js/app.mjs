// The inspector page: opens a stream (file picker, drag and drop, a bundled sample or
// ?stream=URL), hands it to the decoding worker, and shows the timeline, the picture with its
// overlays, and the picture and macroblock panels. window.quenverInspector exposes the page's
// state for tests.
import { drawMarks, drawView, mostBits } from './overlay.mjs';
import { MB_KINDS, PICTURE_TYPES } from './quenver.mjs';

const $ = (id) => document.getElementById(id);
const TYPE_COLOURS = ['#e5534b', '#4f8fe8', '#57ab5a', '#8b949e'];
const FAILED_COLOUR = '#ff2d55';
const ZOOMS = [1, 2, 3, 4, 6, 8];

const state = {
  ready: false,
  stream: null,     // { id, name, format, error, headers, records, scanned, scanMs }
  index: 0,         // picture asked for
  shown: null,      // { index, result, width, height, info, source }
  pending: false,   // a 'show' request is with the worker
  seq: 0,
  playing: false,
  playTimer: 0,
  lastShownAt: 0,
  shownTimes: [],
  hover: -1,
  selected: -1,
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

function openBytes(name, bytes) {
  if (!state.ready) {
    showMessage('The decoder is still loading; try again in a moment.');
    return;
  }
  clearMessage();
  worker.postMessage({ type: 'open', name, bytes }, [bytes]);
}

async function openFile(file) {
  try {
    openBytes(file.name, await file.arrayBuffer());
  } catch (e) {
    showMessage(`${file.name}: cannot be read (${e.message})`);
  }
}

async function openUrl(url) {
  const name = decodeURIComponent(url.split('/').pop() || url);
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    openBytes(name, await response.arrayBuffer());
  } catch (e) {
    showMessage(`${name}: cannot be loaded (${e.message})`);
  }
}

// ---- worker replies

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
      onStream(m);
      break;
    case 'scanned':
      if (state.stream?.id !== m.id) break;
      for (const r of m.records) state.stream.records[r.index] = r;
      state.stream.scanned += m.records.length;
      drawTimeline();
      if (state.shown && m.records.some((r) => r.index === state.shown.index)) {
        renderPicturePanel();
        // Shown before the scan came this far, and not as the scan decoded it: ask again, now
        // that the worker knows the results it chooses a start from.
        const r = state.stream.records[state.shown.index];
        if (r.result !== state.shown.result || r.md5 !== state.shown.md5) request();
      }
      updateSpeed();
      break;
    case 'scan-done':
      if (state.stream?.id !== m.id) break;
      state.stream.scanMs = m.ms;
      state.stream.done = true;
      document.body.dataset.scanned = String(m.id);
      updateSpeed();
      summarise();
      break;
    case 'picture':
      onPicture(m);
      break;
  }
};

worker.onerror = (e) => showMessage(`The decoding worker failed: ${e.message}`);

function onStream(m) {
  stopPlaying();
  // A request for the stream before is forgotten: the worker drops one that reaches it after
  // the open, and an answer to one is ignored below by its stream id.
  state.pending = false;
  state.stream = { id: m.id, name: m.name, format: m.format, error: m.error, headers: m.headers, records: [],
    scanned: 0, scanMs: 0, done: false };
  state.shown = null;
  state.selected = -1;
  state.hover = -1;
  state.shownTimes = [];
  document.body.dataset.stream = String(m.id);
  delete document.body.dataset.scanned;
  $('stream-name').textContent = `${m.name} (${m.format === 'qvv' ? '.qvv file' : 'raw stream'}, ${m.headers.length} pictures)`;
  $('count').textContent = `of ${Math.max(0, m.headers.length - 1)}`;
  $('jump').max = String(Math.max(0, m.headers.length - 1));
  const t = $('timeline');
  t.setAttribute('aria-valuemax', String(Math.max(0, m.headers.length - 1)));
  if (m.error) showMessage(`${m.name} is damaged: ${m.error}. The ${m.headers.length} pictures before it are shown.`);
  else if (m.headers.length === 0) showMessage(`${m.name} holds no pictures.`, 'info');
  drawTimeline();
  if (m.headers.length > 0) goTo(0);
}

function summarise() {
  const s = state.stream;
  const failed = s.records.filter((r) => r.result !== 0).length;
  if (failed > 0 && !s.error) {
    showMessage(`${s.name}: ${failed} of ${s.records.length} pictures failed to decode; they are marked on the timeline, ` +
      'and the pictures after them were decoded.', 'info');
  }
}

function onPicture(m) {
  const s = state.stream;
  if (!s || m.id !== s.id) return;
  state.pending = false;
  let source = null;
  if (m.rgba) {
    source = document.createElement('canvas');
    source.width = m.width;
    source.height = m.height;
    source.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(m.rgba), m.width, m.height), 0, 0);
  }
  state.shown = { index: m.index, result: m.result, width: m.width, height: m.height, info: m.info, source,
    start: m.start, decoded: m.decoded, ms: m.ms, md5: m.md5 };
  const now = performance.now();
  state.shownTimes.push(now);
  while (state.shownTimes.length > 1 && now - state.shownTimes[0] > 2000) state.shownTimes.shift();
  render();
  document.body.dataset.shown = String(m.index);
  if (state.index !== m.index) request();
  else if (state.playing) schedulePlay();
}

// ---- navigation and playback

function count() {
  return state.stream ? state.stream.headers.length : 0;
}

function request() {
  if (state.pending || !state.stream) return;
  state.pending = true;
  worker.postMessage({ type: 'show', id: state.stream.id, index: state.index, seq: ++state.seq });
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
  state.playing = false;
  clearTimeout(state.playTimer);
  $('play').setAttribute('aria-pressed', 'false');
  $('play').setAttribute('aria-label', 'Play');
  $('play').textContent = 'Play';
}

function togglePlay() {
  if (state.playing) stopPlaying();
  else startPlaying();
}

// ---- drawing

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

// One bar per picture; when the pictures outnumber the canvas's pixels, one bar per pixel
// column for the pictures that fall in it: the largest one's height and type, failed when any
// of them failed, so that no failure is hidden by a neighbour.
function drawTimeline() {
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
  const columns = Math.min(n, w);
  const barW = w / columns;
  const gap = barW > 4 ? 1 : 0;
  const top = 10 * ratio;
  const failedFill = failedPattern(ctx, ratio);
  // Picture i lies in column floor(i * columns / n).
  let i = 0;
  for (let c = 0; c < columns; ++c) {
    const end = Math.ceil(((c + 1) * n) / columns);
    let largest = i;
    let failed = false;
    let scanned = true;
    for (; i < end; ++i) {
      const hd = s.headers[i];
      const r = s.records[i];
      if (r ? r.result !== 0 : !hd.headerRead) failed = true;
      if (!r) scanned = false;
      if (hd.bytes > s.headers[largest].bytes) largest = i;
    }
    const hd = s.headers[largest];
    const barH = Math.max(failed ? 12 * ratio : 4 * ratio, ((h - top) * hd.bytes) / most);
    const x = c * barW;
    ctx.globalAlpha = scanned ? 1 : 0.45;
    ctx.fillStyle = failed ? failedFill : TYPE_COLOURS[hd.type] ?? '#888';
    ctx.fillRect(x, h - barH, Math.max(1, barW - gap), barH);
    if (failed) {
      ctx.fillStyle = FAILED_COLOUR;
      ctx.fillRect(x, 0, Math.max(1, barW - gap), 4 * ratio);
    }
  }
  ctx.globalAlpha = 1;
  const cx = Math.floor((state.index * columns) / n) * barW;
  ctx.strokeStyle = '#fff';
  ctx.lineWidth = Math.max(1, ratio);
  ctx.strokeRect(cx + 0.5, 0.5, Math.max(2, barW - gap) - 1, h - 1);
}

function overlayOptions() {
  return {
    zoom: Number($('zoom').value),
    kinds: $('ov-kinds').checked,
    vectors: $('ov-vectors').checked,
    quant: $('ov-quant').checked,
    bits: $('ov-bits').checked,
    grid: $('ov-grid').checked,
  };
}

// The colour scales of the quantiser and bits overlays, when they are on.
function renderScales(o, info) {
  const parts = [];
  if (o.quant) parts.push('quantiser 1<span class="ramp quant"></span>31');
  if (o.bits && info?.macroblocks.length) {
    parts.push(`bits 0<span class="ramp bits"></span>${mostBits(info.macroblocks)} (most in this picture)`);
  }
  if (o.vectors) parts.push('arrows: from the block centre to where its prediction comes from');
  $('scales').innerHTML = parts.join(' &nbsp; · &nbsp; ');
}

function drawPicture() {
  const p = state.shown;
  const canvas = $('picture');
  if (!p) return;
  const o = overlayOptions();
  renderScales(o, p.result === 0 ? p.info : null);
  const info = p.result === 0 ? p.info : null;
  drawView(canvas, p.source, p.width, p.height, info, o);
  if (p.result !== 0 || !p.source) {
    const ctx = canvas.getContext('2d');
    if (p.result !== 0) {
      canvas.width = Math.max(canvas.width, 352);
      canvas.height = Math.max(canvas.height, 120);
      ctx.fillStyle = '#2a0d12';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }
    ctx.fillStyle = '#fff';
    ctx.font = '16px system-ui, sans-serif';
    ctx.fillText(p.result !== 0 ? `Picture ${p.index} failed: result ${p.result}` : `Picture ${p.index} is empty`, 16, 32);
  }
  drawOutlines();
}

// The hover and selection outlines only.
function drawOutlines() {
  const p = state.shown;
  if (!p) return;
  drawMarks($('marks'), p.width, p.height, p.result === 0 ? p.info : null,
    { zoom: Number($('zoom').value), hover: state.hover, selected: state.selected });
}

function row(dl, term, value, cls) {
  const dt = document.createElement('dt');
  dt.textContent = term;
  const dd = document.createElement('dd');
  dd.textContent = value;
  if (cls) dd.className = cls;
  dl.append(dt, dd);
}

function renderPicturePanel() {
  const dl = $('picture-panel');
  dl.replaceChildren();
  const s = state.stream;
  const p = state.shown;
  if (!s || !p) return;
  const hd = s.headers[p.index];
  const r = s.records[p.index];
  const info = r?.info ?? p.info;
  row(dl, 'index', `${p.index} of ${s.headers.length - 1}`);
  row(dl, 'type', hd.headerRead ? PICTURE_TYPES[hd.type] : '— (header refused)');
  row(dl, 'version', info ? String(info.version) : '—');
  row(dl, 'quantiser', info ? String(info.quantizer) : '—');
  row(dl, 'size', hd.headerRead ? `${hd.width}x${hd.height}` : '—');
  row(dl, 'bytes', `${hd.bytes} at byte ${hd.offset}`);
  if (info && info.valid) row(dl, 'bits', `${info.pictureBits} (header ${info.headerBits})`);
  const result = r ? r.result : p.result;
  const meaning = r ? r.meaning : '';
  row(dl, 'result', `${result}${meaning ? ` — ${meaning}` : ''}`, result !== 0 ? 'bad' : '');
  row(dl, 'MD5', r ? (r.md5 ?? '—') : 'decoding…', 'md5');
  if (r?.kinds) row(dl, 'macroblocks', MB_KINDS.map((k, i) => `${k} ${r.kinds[i]}`).join(', '));
  row(dl, 'shown by', p.start < p.index ? `decoding pictures ${p.start} to ${p.index} (${p.ms.toFixed(1)} ms)`
    : `decoding it (${p.ms.toFixed(1)} ms)`);
}

function renderMacroblockPanel() {
  const dl = $('mb-panel');
  dl.replaceChildren();
  const index = state.selected >= 0 ? state.selected : state.hover;
  const info = state.shown?.result === 0 ? state.shown.info : null;
  if (!info || index < 0 || index >= info.macroblocks.length) {
    row(dl, '—', info ? 'hover or click one' : 'no macroblock records for this picture');
    return;
  }
  const mb = info.macroblocks[index];
  const x = index % info.mbWidth;
  const y = Math.floor(index / info.mbWidth);
  row(dl, 'macroblock', `${index} (column ${x}, row ${y})${state.selected === index ? ', selected' : ''}`);
  row(dl, 'kind', MB_KINDS[mb.kind] ?? String(mb.kind));
  row(dl, 'quantiser', String(mb.quantizer));
  row(dl, 'coded blocks', `${mb.cbp.toString(2).padStart(6, '0')} (Y0 Y1 Y2 Y3 Cb Cr)`);
  const vectors = mb.kind === 3 ? mb.mv : mb.kind === 1 || mb.kind === 2 ? [mb.mv[0]] : [];
  row(dl, 'vectors', vectors.length ? vectors.map(([vx, vy]) => `(${vx / 2}, ${vy / 2})`).join(' ') + ' samples' : 'none');
  row(dl, 'bits', String(mb.bits));
}

function render() {
  drawPicture();
  renderPicturePanel();
  renderMacroblockPanel();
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

// ---- input

function macroblockAt(event) {
  const info = state.shown?.result === 0 ? state.shown.info : null;
  if (!info) return -1;
  const rect = $('picture').getBoundingClientRect();
  const z = Number($('zoom').value);
  const x = Math.floor((event.clientX - rect.left) / z / 16);
  const y = Math.floor((event.clientY - rect.top) / z / 16);
  if (x < 0 || y < 0 || x >= info.mbWidth || y >= info.mbHeight) return -1;
  if (x * 16 >= state.shown.width || y * 16 >= state.shown.height) return -1;
  return y * info.mbWidth + x;
}

function setZoom(delta) {
  const current = ZOOMS.indexOf(Number($('zoom').value));
  const next = ZOOMS[Math.min(ZOOMS.length - 1, Math.max(0, current + delta))];
  $('zoom').value = String(next);
  drawPicture();
}

function toggle(id) {
  $(id).checked = !$(id).checked;
  drawPicture();
}

const KEYS = {
  ' ': togglePlay,
  ArrowLeft: () => step(-1),
  ArrowRight: () => step(1),
  PageUp: () => step(-10),
  PageDown: () => step(10),
  Home: () => { stopPlaying(); goTo(0); },
  End: () => { stopPlaying(); goTo(count() - 1); },
  k: () => nextKey(1),
  K: () => nextKey(-1),
  '+': () => setZoom(1),
  '=': () => setZoom(1),
  '-': () => setZoom(-1),
  t: () => toggle('ov-kinds'),
  v: () => toggle('ov-vectors'),
  q: () => toggle('ov-quant'),
  b: () => toggle('ov-bits'),
  g: () => toggle('ov-grid'),
  Escape: () => { state.selected = -1; drawOutlines(); renderMacroblockPanel(); },
};

document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const t = e.target;
  const typing = t instanceof HTMLInputElement && t.type !== 'checkbox' && t.type !== 'file';
  if (typing || t instanceof HTMLSelectElement) return;
  if (t instanceof HTMLButtonElement && (e.key === ' ' || e.key === 'Enter')) {
    // A focused button answers Space itself; playback gets it from every other place.
    if (t.id !== 'play' || e.key !== ' ') return;
  }
  if (t === $('picture') && moveSelection(e.key)) {
    e.preventDefault();
    return;
  }
  const action = KEYS[e.key];
  if (!action) return;
  e.preventDefault();
  action();
});

// On the focused picture the arrow keys pick a macroblock, as a click does; true when the key
// was one of them.
const SELECTION_STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
function moveSelection(key) {
  const stepBy = SELECTION_STEPS[key];
  const info = state.shown?.result === 0 ? state.shown.info : null;
  if (!stepBy || !info || info.macroblocks.length === 0) return false;
  // The macroblocks that hold visible samples.
  const columns = Math.min(info.mbWidth, Math.ceil(state.shown.width / 16));
  const rows = Math.min(info.mbHeight, Math.ceil(state.shown.height / 16));
  if (columns === 0 || rows === 0) return false;
  if (state.selected < 0) {
    state.selected = 0;
  } else {
    const x = Math.min(columns - 1, Math.max(0, (state.selected % info.mbWidth) + stepBy[0]));
    const y = Math.min(rows - 1, Math.max(0, Math.floor(state.selected / info.mbWidth) + stepBy[1]));
    state.selected = y * info.mbWidth + x;
  }
  drawOutlines();
  renderMacroblockPanel();
  return true;
}

$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) openFile(file);
  $('file').value = '';
});
$('sample').addEventListener('change', () => {
  if ($('sample').value) openUrl($('sample').value);
});
$('first').addEventListener('click', KEYS.Home);
$('last').addEventListener('click', KEYS.End);
$('prev').addEventListener('click', () => step(-1));
$('next').addEventListener('click', () => step(1));
$('play').addEventListener('click', togglePlay);
$('jump').addEventListener('change', () => { stopPlaying(); goTo(Number($('jump').value)); });
$('zoom').addEventListener('change', drawPicture);
for (const id of ['ov-kinds', 'ov-vectors', 'ov-quant', 'ov-bits', 'ov-grid']) $(id).addEventListener('change', drawPicture);
setInterval(updateSpeed, 500);

$('timeline').addEventListener('click', (e) => {
  if (!state.stream || count() === 0) return;
  const rect = $('timeline').getBoundingClientRect();
  stopPlaying();
  goTo(Math.floor(((e.clientX - rect.left) / rect.width) * count()));
});

const pictureCanvas = $('picture');
pictureCanvas.addEventListener('mousemove', (e) => {
  const index = macroblockAt(e);
  if (index === state.hover) return;
  state.hover = index;
  drawOutlines();
  renderMacroblockPanel();
});
pictureCanvas.addEventListener('mouseleave', () => {
  state.hover = -1;
  drawOutlines();
  renderMacroblockPanel();
});
pictureCanvas.addEventListener('click', (e) => {
  const index = macroblockAt(e);
  state.selected = index === state.selected ? -1 : index;
  drawOutlines();
  renderMacroblockPanel();
});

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
window.addEventListener('resize', drawTimeline);

function startupStream() {
  const url = new URLSearchParams(location.search).get('stream');
  if (url) openUrl(url);
}

// For tests and the curious: the page's own data.
window.quenverInspector = {
  get stream() { return state.stream; },
  get shown() { return state.shown && { ...state.shown, source: undefined }; },
  get index() { return state.index; },
  get playing() { return state.playing; },
  get messages() { return state.messages; },
  open: openBytes,
  goTo,
};
