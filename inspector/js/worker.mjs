// The inspector's decoding worker. It keeps the page responsive on long streams: it splits the
// opened file into frames, reads every picture header at once (types and sizes for the
// timeline), decodes the whole stream once in slices (result, MD5 and picture record of every
// picture), and answers requests to show a picture by decoding it on a second session, from
// the key picture before it or onward from the picture shown last.
//
// Messages in:  {type: 'open', name, bytes}  {type: 'show', index, seq}
// Messages out: 'ready', 'failed' (the module did not load), 'refused' (not a stream),
//               'stream' (frame list), 'scanned' (a slice of decoded pictures), 'scan-done',
//               'picture' (pixels and records of a shown picture)
import { pictureMd5 } from './md5.mjs';
import { loadQuenver } from './quenver.mjs';
import { splitStream, StreamError } from './stream.mjs';

const SLICE_MS = 40;
const PICTURE_INTRA = 0;
const PICTURE_EMPTY = 3;
// kQuenverMaxDimension: a picture larger than this gets no context; the session keeps its own.
const MAX_DIMENSION = 4096;
// A new session: black buffers, no context size that a picture's could match.
const FRESH_VIEW = { dirty: false, width: -1, height: -1 };

let quenver = null;
let stream = null; // { id, frames, headers, records, scanner, viewer, shown, view }
let nextId = 1;

const ready = (async () => {
  const response = await fetch(new URL('../quenver.wasm', import.meta.url));
  if (!response.ok) throw new Error(`quenver.wasm: HTTP ${response.status}`);
  quenver = await loadQuenver(await response.arrayBuffer());
})();

ready.then(
  () => postMessage({ type: 'ready', version: quenver.versionString() }),
  (e) => postMessage({ type: 'failed', message: `the decoder module did not load: ${e.message}` }));

function closeStream() {
  if (!stream) return;
  stream.scanner.close();
  stream.viewer.close();
  stream = null;
}

// The per-picture record the page shows: from the decode, and from the inspection records
// when the module has them.
function pictureRecord(index, frame, picture) {
  const record = {
    index,
    offset: frame.offset,
    bytes: frame.data.length,
    result: picture.result,
    meaning: quenver.resultString(picture.result),
    headerRead: picture.headerRead,
    type: picture.type,
    width: picture.width,
    height: picture.height,
    md5: picture.result === 0 ? pictureMd5(picture.i420) : null,
    info: null,
    kinds: null,
  };
  if (picture.info) {
    const { macroblocks, ...summary } = picture.info;
    record.info = summary;
    if (summary.valid) {
      record.kinds = [0, 0, 0, 0, 0, 0];
      for (const mb of macroblocks) ++record.kinds[mb.kind];
    }
  }
  return record;
}

// A file that is no stream leaves the open one as it is.
function open(name, bytes) {
  let split;
  try {
    split = splitStream(new Uint8Array(bytes));
  } catch (e) {
    if (!(e instanceof StreamError)) throw e;
    postMessage({ type: 'refused', name, message: `${name}: ${e.message}` });
    return;
  }
  closeStream();
  const id = nextId++;
  // Headers are read on a session of their own, so the decoding sessions see only decodes.
  const reader = quenver.openSession();
  const headers = split.frames.map((f) => {
    const a = reader.attributes(f.data);
    return { bytes: f.data.length, offset: f.offset, headerRead: a.result === 0, type: a.type, width: a.width,
      height: a.height };
  });
  reader.close();
  const scanner = quenver.openSession();
  const viewer = quenver.openSession();
  stream = { id, frames: split.frames, headers, records: [], scanner, viewer, shown: -1, view: FRESH_VIEW };
  postMessage({ type: 'stream', id, name, format: split.format, error: split.error, headers });
  scan(stream, 0, performance.now());
}

function guarded(work) {
  try {
    work();
  } catch (e) {
    closeStream();
    postMessage({ type: 'failed', message: `decoding stopped: ${e.message}` });
  }
}

// Decodes the stream in slices of about SLICE_MS, so that 'show' and 'open' messages are
// answered in between.
function scan(s, from, startTime) {
  if (stream !== s) return;
  const sliceEnd = performance.now() + SLICE_MS;
  const records = [];
  let i = from;
  for (; i < s.frames.length && (records.length === 0 || performance.now() < sliceEnd); ++i) {
    const picture = s.scanner.decode(s.frames[i].data, { inspect: true });
    records.push(pictureRecord(i, s.frames[i], picture));
  }
  for (const r of records) s.records.push(r);
  postMessage({ type: 'scanned', id: s.id, records });
  if (i < s.frames.length) {
    setTimeout(() => guarded(() => scan(s, i, startTime)));
  } else {
    const ms = performance.now() - startTime;
    postMessage({ type: 'scan-done', id: s.id, ms, pictures: s.frames.length });
  }
}

// Replaying pictures on the viewer shows them as the scan did only when the viewer's decoder
// holds what the scan's held. The decoder keeps two picture buffers: a key picture writes one,
// and the other still holds what the session decoded before, which differs between a viewer
// that started at the key and the scan; it is written whole by the next picture that decodes,
// but a picture of type 3 (no picture data) shows it and makes it the reference. A new picture
// size opens a new context with black buffers, as on the scan (QvDecode in module.cpp).
//
// A view is { dirty, width, height }: whether the older buffer may hold such a picture, and the
// size of the context. replay() walks pictures from+1..to from a view and returns the view
// after them, or null when one of them would show a dirty buffer.
function replay(s, from, to, view) {
  let { dirty, width, height } = view;
  for (let i = from + 1; i <= to; ++i) {
    const h = s.headers[i];
    // Refused before it reached the decoder, cut short in its header (it claims 0 x 0, and the
    // module keeps the context), or too large for a context: nothing changes.
    if (!h.headerRead || (h.width === 0 && h.height === 0) || h.width > MAX_DIMENSION || h.height > MAX_DIMENSION) {
      continue;
    }
    if (h.width !== width || h.height !== height) {
      dirty = false;
      width = h.width;
      height = h.height;
    }
    if (h.type === PICTURE_EMPTY) {
      if (dirty) return null;
    } else if (s.records[i]?.result === 0) {
      dirty = false;
    }
  }
  return { dirty, width, height };
}

// How to show `index`: { start, view, fresh }. Onward from the picture shown last when that is
// exact and no further back than the key picture before `index`; else from the nearest key
// picture (one that decoded, as far as the scan has come) after which replaying is exact; else
// from the first picture on a fresh session, which is what the scan did.
function planFor(s, index) {
  for (let k = index; k > 0; --k) {
    const h = s.headers[k];
    const r = s.records[k];
    if (!h.headerRead || h.type !== PICTURE_INTRA || (r && r.result !== 0)) continue;
    if (s.shown >= k && s.shown < index) {
      const view = replay(s, s.shown, index, s.view);
      if (view) return { start: s.shown + 1, view, fresh: false };
    }
    const view = replay(s, k, index, { dirty: true, width: h.width, height: h.height });
    if (view) return { start: k, view, fresh: false };
  }
  if (s.shown >= 0 && s.shown < index) {
    const view = replay(s, s.shown, index, s.view);
    if (view) return { start: s.shown + 1, view, fresh: false };
  }
  return { start: 0, view: replay(s, -1, index, FRESH_VIEW), fresh: true };
}

// Decodes start..index on the viewer; the last picture.
function decodeOnViewer(s, start, index, fresh) {
  if (fresh) {
    s.viewer.close();
    s.viewer = quenver.openSession();
  }
  let picture = null;
  for (let i = start; i <= index; ++i) {
    picture = s.viewer.decode(s.frames[i].data, { rgba: i === index, inspect: i === index });
  }
  return picture;
}

function show(index, seq) {
  const s = stream;
  if (!s || index < 0 || index >= s.frames.length) return;
  const t0 = performance.now();
  let plan = planFor(s, index);
  let picture = decodeOnViewer(s, plan.start, index, plan.fresh);
  let md5 = picture.result === 0 ? pictureMd5(picture.i420) : null;
  let decoded = index - plan.start + 1;
  // Should the viewer still disagree with the scan, decode the way the scan did.
  const r = s.records[index];
  if (r && !plan.fresh && (r.result !== picture.result || r.md5 !== md5)) {
    plan = { start: 0, view: replay(s, -1, index, FRESH_VIEW), fresh: true };
    picture = decodeOnViewer(s, 0, index, true);
    md5 = picture.result === 0 ? pictureMd5(picture.i420) : null;
    decoded += index + 1;
  }
  const ms = performance.now() - t0;
  s.shown = index;
  s.view = plan.view;
  const rgba = picture.rgba ? picture.rgba.slice() : null;
  const message = {
    type: 'picture',
    id: s.id,
    seq,
    index,
    start: plan.start,
    decoded,
    ms,
    result: picture.result,
    width: picture.width,
    height: picture.height,
    rgba: rgba ? rgba.buffer : null,
    md5,
    info: picture.info ?? null,
  };
  postMessage(message, rgba ? [rgba.buffer] : []);
}

onmessage = async (event) => {
  const m = event.data;
  try {
    await ready;
  } catch {
    return;
  }
  try {
    if (m.type === 'open') open(m.name, m.bytes);
    else if (m.type === 'show' && stream && m.id === stream.id) show(m.index, m.seq);
  } catch (e) {
    // The module ran out of memory or trapped: say so; the page can open another stream.
    closeStream();
    postMessage({ type: 'failed', message: `decoding stopped: ${e.message}` });
  }
};
