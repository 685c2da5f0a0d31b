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
//               {type: 'compare-self', deblock}: the stream inspected, decoded again with the
//               deblocking filter in that mode, as the stream compared with it
//               {type: 'macroblock', id, index, mb}
//               {type: 'conceal', conceal}: the open streams decoded again with error
//               concealment on or off
// Messages out: 'ready', 'failed' (the module did not load), 'refused' (not a stream),
//               'stream' (frame list), 'scanned' (a slice of decoded pictures), 'scan-done',
//               'picture' (pixels and records of a shown picture, of both streams),
//               'macroblock' (a macroblock's levels and views, of the stream inspected)
import { CONTENT_BLANK, CONTENT_CONCEALED, CONTENT_NEW, CONTENT_NONE, CONTENT_REPEAT, loadQuenver } from './quenver.mjs';
import { splitStream, StreamError } from './stream.mjs';

const SLICE_MS = 40;
const PICTURE_INTRA = 0;
// Bytes of shown pictures (RGBA and I420) kept per stream.
const CACHE_BYTES = 96 * 1024 * 1024;

let quenver = null;
// Per slot ('a' the stream inspected, 'b' the one compared with it):
// { id, slot, name, format, error, options, frames, headers, records, scanner, viewer, cache, pair,
//   viewerAt, run }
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

  // A picture larger than a quarter of the limit is not kept: it would crowd out the others,
  // and keeping it costs a copy of its pixels at every step.
  put(index, entry) {
    const size = (entry.rgba?.byteLength ?? 0) + (entry.i420?.byteLength ?? 0);
    if (size > this.limit / 4) return false;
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
    md5: picture.result === 0 || picture.concealed ? session.md5() : null,
    // With concealment on: macroblocks filled in a picture that failed; where decoding stopped.
    concealed: picture.concealed,
    stopMacroblock: picture.stopMacroblock,
    stopBit: picture.stopBit,
    // Where its samples come from, in the scan's frame numbers (which are the indices).
    content: picture.content,
    contentFrame: picture.contentFrame,
    info: null,
    kinds: null,
  };
  if (picture.info) {
    const { mbs, ...summary } = picture.info;
    record.info = summary;
    if (summary.valid || picture.concealed) {
      record.kinds = [0, 0, 0, 0, 0, 0];
      for (let i = 0; i < mbs.kind.length; ++i) if (mbs.kind[i] < 6) ++record.kinds[mbs.kind[i]];
    }
  }
  return record;
}

// A decoding session with a stream's decoding options.
function sessionFor(options, settings) {
  const session = quenver.openSession(settings);
  if (options.deblock) session.setDeblocking(options.deblock);
  if (conceal) session.setConcealment(true);
  return session;
}

// Error concealment in every session decoding pictures, as the page's control sets it.
let conceal = false;

// Concealment turned on or off: the open streams decoded again, as if opened anew.
function setConcealment(on) {
  conceal = !!on;
  const open = [streams.a, streams.b];  // reopening the first may close the second
  for (const s of open) {
    if (s) openSplit(s.slot, s.name, { frames: s.frames, format: s.format, error: s.error }, s.options);
  }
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
  openSplit(slot, name, split, {});
}

function openSelf(deblock) {
  const a = streams.a;
  if (!a) return;
  openSplit('b', `${a.name} (deblocked)`, { frames: a.frames, format: a.format, error: a.error }, { deblock });
}

function openSplit(slot, name, split, options) {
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
  const scanner = sessionFor(options, { inspect: true });
  const viewer = sessionFor(options, { inspect: true });
  // The comparison's scan decodes the first stream alongside, on a session of its own.
  const pair = slot === 'b' ? sessionFor(streams.a.options, {}) : null;
  const s = { id, slot, name, format: split.format, error: split.error, options, frames: split.frames, headers,
    records: [], scanner, viewer, cache: new PictureCache(CACHE_BYTES), pair, viewerAt: -1, run: null };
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
    const picture = s.scanner.decode(s.frames[i].data, { inspect: true, i420: false });
    const record = pictureRecord(i, s.frames[i], picture, s.scanner);
    if (s.pair && i < a.frames.length) {
      s.pair.decode(a.frames[i].data, { i420: false });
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

// The viewer decodes runs of pictures: from a key picture, or from the first picture on a
// fresh session (which is what the scan did). A run from a key picture shows its pictures as
// the scan did unless one of them shows samples from before the run: the decoder keeps two
// picture buffers, and a picture of type 3 shows the older one (and makes it the reference),
// which after a key picture still holds whatever the session had decoded before. The module
// says, for every picture, where its samples come from (the stream API's content and
// contentFrame); a run is exact while its answers agree with the scan's, or, for pictures the
// scan has not reached, while no picture shows a buffer from before the run. A run that is not
// exact is decoded again from the first picture.
//
// s.run = { frame0, start, fresh }: the viewer's frame number of the run's first picture, that
// picture's index, and whether the run began on a fresh session at picture 0.

// Whether picture `index`, decoded as `p` in the viewer's current run, shows what the scan did.
function agrees(s, index, p) {
  const run = s.run;
  if (run.fresh) return true;
  const fromRun = p.contentFrame >= run.frame0;
  const r = s.records[index];
  if (r) {
    if (r.result !== p.result || r.content !== p.content) return false;
    if (p.content === CONTENT_NEW || p.content === CONTENT_CONCEALED || p.content === CONTENT_NONE) return true;
    return fromRun && p.contentFrame - run.frame0 + run.start === r.contentFrame;
  }
  if (p.content === CONTENT_NEW || p.content === CONTENT_CONCEALED || p.content === CONTENT_NONE) return true;
  if (p.content === CONTENT_REPEAT) return fromRun;
  // Blank since the run's first picture opened a decoder: the scan may have had a picture there.
  if (p.content === CONTENT_BLANK) return p.contentFrame > run.frame0;
  return false;  // what a failed picture left over samples of unknown age
}

// Whether a run from key picture `k` can show `index`, as far as the scan's answers go: none of
// the pictures after `k` shows samples from before it.
function usable(s, k, index) {
  for (let i = k + 1; i <= index; ++i) {
    const r = s.records[i];
    if (!r || r.content === CONTENT_NEW || r.content === CONTENT_CONCEALED || r.content === CONTENT_NONE) continue;
    if (r.content === CONTENT_REPEAT ? r.contentFrame < k : r.content !== CONTENT_BLANK || r.contentFrame <= k) return false;
  }
  return true;
}

// How to show `index`: onward from the picture the viewer decoded last when that lies between
// the key picture to start from and `index`; else from that key picture: the nearest one before
// `index` (that decoded, as far as the scan has come) from which a run can show it; else from
// the first picture on a fresh session.
function planFor(s, index) {
  let key = 0;
  for (let k = index; k > 0; --k) {
    const h = s.headers[k];
    const r = s.records[k];
    if (h.headerRead && h.type === PICTURE_INTRA && (!r || r.result === 0) && usable(s, k, index)) {
      key = k;
      break;
    }
  }
  const run = s.run;
  if (run && s.viewerAt >= key && s.viewerAt < index && (run.fresh || usable(s, run.start, index))) {
    return { start: s.viewerAt + 1, fresh: false, onward: true };
  }
  return key > 0 ? { start: key, fresh: false, onward: false } : { start: 0, fresh: true, onward: false };
}

// Decodes start..index on the viewer: { picture (the last), exact }.
function decodeOnViewer(s, start, index, fresh, onward) {
  if (fresh) {
    s.viewer.close();
    s.viewer = sessionFor(s.options, { inspect: true });
  }
  if (!onward) s.run = { frame0: -1, start, fresh, plain: true };
  let picture = null;
  let exact = true;
  for (let i = start; i <= index; ++i) {
    picture = s.viewer.decode(s.frames[i].data, { rgba: i === index, inspect: i === index, syntax: i === index });
    if (s.run.frame0 < 0) s.run.frame0 = picture.frame;
    exact = exact && agrees(s, i, picture);
    // Only new pictures (and failures) so far: every sample shown came from the run itself.
    s.run.plain = s.run.plain && (picture.content === CONTENT_NEW || picture.content === CONTENT_NONE);
  }
  s.viewerAt = index;
  return { picture, exact };
}

// Picture `index` of a stream, as the whole-stream decode saw it: { result, width, height,
// rgba, i420 (ArrayBuffers, null for a picture that failed), info, md5, start, decoded, ms }.
function pictureOf(s, index) {
  const t0 = performance.now();
  const cached = s.cache.get(index);
  if (cached) return { ...cached, start: index, decoded: 0, ms: performance.now() - t0, cached: true };
  const { picture, md5, plan, decoded } = decodeForView(s, index);
  const entry = {
    result: picture.result,
    concealed: picture.concealed,
    stopMacroblock: picture.stopMacroblock,
    stopBit: picture.stopBit,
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
  let { picture, exact } = decodeOnViewer(s, plan.start, index, plan.fresh, plan.onward);
  const r = s.records[index];
  // A run of new pictures that agrees with the scan shows the scan's picture, whose MD5 is known;
  // otherwise the MD5 is taken, and compared when the scan has one.
  const known = r && exact && s.run.plain && r.result === picture.result;
  let md5 = picture.result !== 0 && !picture.concealed ? null : known ? r.md5 : s.viewer.md5();
  let decoded = index - plan.start + 1;
  // Should the viewer disagree with the scan, decode the way the scan did.
  if (!plan.fresh && (!exact || (r && (r.result !== picture.result || r.md5 !== md5)))) {
    plan = { start: 0, fresh: true, onward: false };
    ({ picture } = decodeOnViewer(s, 0, index, true, false));
    md5 = picture.result === 0 || picture.concealed ? s.viewer.md5() : null;
    decoded += index + 1;
  }
  return { picture, md5, plan, decoded };
}

// The levels and views of macroblock `mb` of picture `index`: from the viewer when it decoded
// that picture last, else after decoding it again.
function macroblockOf(s, index, mb) {
  if (s.viewerAt !== index) decodeForView(s, index);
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

function show(index, seq, ahead) {
  const s = streams.a;
  if (!s || index < 0 || index >= s.frames.length) return;
  const transfer = [];
  const a = postable(pictureOf(s, index), transfer);
  const other = streams.b;
  const b = other && index < other.frames.length ? postable(pictureOf(other, index), transfer) : null;
  postMessage({ type: 'picture', id: s.id, compareId: other?.id ?? 0, seq, index, ...a, b }, transfer);
  // Playing: the next picture into the cache while the page draws this one (a request that
  // arrives first is answered first, and finds it there or decodes it).
  if (ahead && index + 1 < s.frames.length) {
    setTimeout(() => guarded(() => {
      for (const t of [s, streams.b]) {
        if (t && streams[t.slot] === t && index + 1 < t.frames.length && t.records[index + 1] && !t.cache.entries.has(index + 1)) {
          pictureOf(t, index + 1);
        }
      }
    }));
  }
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
    else if (m.type === 'compare-self') openSelf(m.deblock);
    else if (m.type === 'conceal') setConcealment(m.conceal);
    else if (m.type === 'show' && streams.a && m.id === streams.a.id) show(m.index, m.seq, m.ahead);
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
