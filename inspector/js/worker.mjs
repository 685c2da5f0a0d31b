// The inspector's decoding worker. It keeps the page responsive on long streams: it splits the
// opened file into frames, reads every picture header at once (types and sizes for the
// timeline), decodes the whole stream once in slices (result, MD5 and picture record of every
// picture), and answers requests to show a picture by decoding it on a second session, from
// the key picture before it or onward from the picture shown last. The pictures shown last
// are kept in a cache bounded in bytes, so stepping back is quick and memory stays bounded
// for a stream of any length and picture size.
//
// A second stream may be opened beside the first (slot 'b') to compare: it is decoded the same
// way, and its scan decodes the first stream alongside for the per-picture PSNR.
//
// Messages in:  {type: 'open', slot, name, bytes}  {type: 'close', slot}  {type: 'show', id, index, seq}
//               {type: 'macroblock', id, index, mb}
// Messages out: 'ready', 'failed' (the module did not load), 'refused' (not a stream),
//               'stream' (frame list), 'scanned' (a slice of decoded pictures), 'scan-done',
//               'picture' (pixels and records of a shown picture, of both streams),
//               'macroblock' (a macroblock's levels and views, of the stream inspected)
import { loadQuenver } from './quenver.mjs';
import { splitStream, StreamError } from './stream.mjs';

const SLICE_MS = 40;
const PICTURE_INTRA = 0;
const PICTURE_EMPTY = 3;
// kQuenverMaxDimension: a picture larger than this gets no context; the session keeps its own.
const MAX_DIMENSION = 4096;
// A new session: black buffers, no context size that a picture's could match.
const FRESH_VIEW = { dirty: false, width: -1, height: -1 };
// Bytes of shown pictures (RGBA and I420) kept per stream.
const CACHE_BYTES = 96 * 1024 * 1024;

let quenver = null;
// Per slot ('a' the stream inspected, 'b' the one compared with it):
// { id, slot, frames, headers, records, scanner, viewer, shown, view, cache, pair }
const streams = { a: null, b: null };
let nextId = 1;

const ready = (async () => {
  const response = await fetch(new URL('../quenver.wasm', import.meta.url));
  if (!response.ok) throw new Error(`quenver.wasm: HTTP ${response.status}`);
  quenver = await loadQuenver(await response.arrayBuffer());
})();

ready.then(
  () => postMessage({ type: 'ready', version: quenver.versionString() }),
  (e) => postMessage({ type: 'failed', message: `the decoder module did not load: ${e.message}` }));

function closeStream(slot = 'a') {
  const s = streams[slot];
  if (!s) return;
  s.scanner.close();
  s.viewer.close();
  s.pair?.close();
  streams[slot] = null;
  // The comparison is with the first stream: it goes with it.
  if (slot === 'a') closeStream('b');
}

function closeAll() {
  closeStream('a');
}

// Pictures shown, by index, oldest first (a Map keeps insertion order).
class PictureCache {
  constructor(limit) {
    this.limit = limit;
    this.bytes = 0;
    this.entries = new Map();
  }

  get(index) {
    const e = this.entries.get(index);
    if (e) {
      this.entries.delete(index);
      this.entries.set(index, e);
    }
    return e;
  }

  put(index, entry) {
    const size = (entry.rgba?.byteLength ?? 0) + (entry.i420?.byteLength ?? 0);
    if (size > this.limit) return false;
    this.entries.set(index, entry);
    this.bytes += size;
    for (const [k, e] of this.entries) {
      if (this.bytes <= this.limit) break;
      this.bytes -= (e.rgba?.byteLength ?? 0) + (e.i420?.byteLength ?? 0);
      this.entries.delete(k);
    }
    return true;
  }
}

// PSNR in dB of a sum of squared differences over `samples` 8-bit samples; null when equal.
function psnr(sse, samples) {
  return sse === 0 ? null : 10 * Math.log10((255 * 255 * samples) / sse);
}

// The per-picture record the page shows: from the decode, and from the inspection records
// when the module has them.
function pictureRecord(index, frame, picture, session) {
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
    md5: picture.result === 0 ? session.md5() : null,
    info: null,
    kinds: null,
  };
  if (picture.info) {
    const { mbs, ...summary } = picture.info;
    record.info = summary;
    if (summary.valid) {
      record.kinds = [0, 0, 0, 0, 0, 0];
      for (let i = 0; i < mbs.kind.length; ++i) ++record.kinds[mbs.kind[i]];
    }
  }
  return record;
}

// A file that is no stream leaves the open one as it is.
function open(slot, name, bytes) {
  let split;
  try {
    split = splitStream(new Uint8Array(bytes));
  } catch (e) {
    if (!(e instanceof StreamError)) throw e;
    postMessage({ type: 'refused', slot, name, message: `${name}: ${e.message}` });
    return;
  }
  if (slot === 'b' && !streams.a) return;
  closeStream(slot);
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
  // The comparison's scan decodes the first stream alongside, on a session of its own.
  const pair = slot === 'b' ? quenver.openSession() : null;
  const s = { id, slot, frames: split.frames, headers, records: [], scanner, viewer, shown: -1, view: FRESH_VIEW,
    cache: new PictureCache(CACHE_BYTES), pair, viewerAt: -1 };
  streams[slot] = s;
  postMessage({ type: 'stream', slot, id, name, format: split.format, error: split.error, headers });
  scan(s, 0, performance.now());
}

function guarded(work) {
  try {
    work();
  } catch (e) {
    closeAll();
    postMessage({ type: 'failed', message: `decoding stopped: ${e.message}` });
  }
}

// Decodes the stream in slices of about SLICE_MS, so that 'show' and 'open' messages are
// answered in between.
function scan(s, from, startTime) {
  if (streams[s.slot] !== s) return;
  const sliceEnd = performance.now() + SLICE_MS;
  const records = [];
  const a = streams.a;
  let i = from;
  for (; i < s.frames.length && (records.length === 0 || performance.now() < sliceEnd); ++i) {
    const picture = s.scanner.decode(s.frames[i].data, { inspect: true });
    const record = pictureRecord(i, s.frames[i], picture, s.scanner);
    if (s.pair && i < a.frames.length) {
      s.pair.decode(a.frames[i].data);
      const sse = s.scanner.sse(s.pair);
      if (sse) {
        const luma = picture.width * picture.height;
        const chroma = ((picture.width + 1) >> 1) * ((picture.height + 1) >> 1);
        record.psnr = { y: psnr(sse[0], luma), u: psnr(sse[1], chroma), v: psnr(sse[2], chroma),
          all: psnr(sse[0] + sse[1] + sse[2], luma + 2 * chroma) };
      }
    }
    records.push(record);
  }
  for (const r of records) s.records.push(r);
  postMessage({ type: 'scanned', slot: s.slot, id: s.id, records });
  if (i < s.frames.length) {
    setTimeout(() => guarded(() => scan(s, i, startTime)));
  } else {
    const ms = performance.now() - startTime;
    postMessage({ type: 'scan-done', slot: s.slot, id: s.id, ms, pictures: s.frames.length });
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
    picture = s.viewer.decode(s.frames[i].data, { rgba: i === index, inspect: i === index, syntax: i === index });
  }
  s.viewerAt = index;
  return picture;
}

// Picture `index` of a stream, as the whole-stream decode saw it: { result, width, height,
// rgba, i420 (ArrayBuffers, null for a picture that failed), info, md5, start, decoded, ms }.
function pictureOf(s, index) {
  const t0 = performance.now();
  const cached = s.cache.get(index);
  if (cached) return { ...cached, start: index, decoded: 0, ms: performance.now() - t0, cached: true };
  const { picture, md5, plan, decoded } = decodeForView(s, index);
  s.shown = index;
  s.view = plan.view;
  const entry = {
    result: picture.result,
    width: picture.width,
    height: picture.height,
    rgba: picture.rgba ? picture.rgba.slice().buffer : null,
    i420: picture.i420 ? picture.i420.slice().buffer : null,
    info: picture.info ? { ...picture.info, syntax: picture.syntax ?? null } : null,
    md5,
  };
  // Only a picture the scan has confirmed is kept: one shown before the scan came so far may
  // be asked for again once it has.
  const r = s.records[index];
  const kept = r !== undefined && s.cache.put(index, entry);
  return { ...entry, start: plan.start, decoded, ms: performance.now() - t0, cached: false, kept };
}

// Decodes picture `index` on the viewer as the scan saw it: { picture, md5, plan, decoded }.
function decodeForView(s, index) {
  let plan = planFor(s, index);
  let picture = decodeOnViewer(s, plan.start, index, plan.fresh);
  let md5 = picture.result === 0 ? s.viewer.md5() : null;
  let decoded = index - plan.start + 1;
  // Should the viewer still disagree with the scan, decode the way the scan did.
  const r = s.records[index];
  if (r && !plan.fresh && (r.result !== picture.result || r.md5 !== md5)) {
    plan = { start: 0, view: replay(s, -1, index, FRESH_VIEW), fresh: true };
    picture = decodeOnViewer(s, 0, index, true);
    md5 = picture.result === 0 ? s.viewer.md5() : null;
    decoded += index + 1;
  }
  return { picture, md5, plan, decoded };
}

// The levels and views of macroblock `mb` of picture `index`: from the viewer when it decoded
// that picture last, else after decoding it again.
function macroblockOf(s, index, mb) {
  if (s.viewerAt !== index) {
    const { plan } = decodeForView(s, index);
    s.shown = index;
    s.view = plan.view;
  }
  return s.viewer.macroblockDetail(mb);
}

// The buffers of a picture to post: copies of what the cache keeps, or the picture's own.
function postable(p, transfer) {
  const out = { ...p };
  if (p.kept || p.cached) {
    out.rgba = p.rgba && p.rgba.slice(0);
    out.i420 = p.i420 && p.i420.slice(0);
  }
  for (const b of [out.rgba, out.i420]) if (b) transfer.push(b);
  return out;
}

function show(index, seq) {
  const s = streams.a;
  if (!s || index < 0 || index >= s.frames.length) return;
  const transfer = [];
  const a = postable(pictureOf(s, index), transfer);
  const other = streams.b;
  const b = other && index < other.frames.length ? postable(pictureOf(other, index), transfer) : null;
  postMessage({ type: 'picture', id: s.id, compareId: other?.id ?? 0, seq, index, ...a, b }, transfer);
}

onmessage = async (event) => {
  const m = event.data;
  try {
    await ready;
  } catch {
    return;
  }
  try {
    if (m.type === 'open') open(m.slot ?? 'a', m.name, m.bytes);
    else if (m.type === 'close') closeStream(m.slot);
    else if (m.type === 'show' && streams.a && m.id === streams.a.id) show(m.index, m.seq);
    else if (m.type === 'macroblock' && streams.a && m.id === streams.a.id) {
      const s = streams.a;
      if (m.index >= 0 && m.index < s.frames.length) {
        postMessage({ type: 'macroblock', id: s.id, index: m.index, mb: m.mb, detail: macroblockOf(s, m.index, m.mb) });
      }
    }
  } catch (e) {
    // The module ran out of memory or trapped: say so; the page can open another stream.
    closeAll();
    postMessage({ type: 'failed', message: `decoding stopped: ${e.message}` });
  }
};
