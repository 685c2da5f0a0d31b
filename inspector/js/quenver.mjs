// Loads the inspector's WebAssembly module (the library and its session exports, see
// inspector/wasm/module.cpp) and wraps a decoding session. Runs in browsers, workers and node.

// SessionOutput of module.cpp: 32-bit words in this order.
const OUT_RESULT = 0;
const OUT_HEADER_READ = 1;
const OUT_TYPE = 2;
const OUT_WIDTH = 3;
const OUT_HEIGHT = 4;
const OUT_I420 = 5;
const OUT_I420_BYTES = 6;
const OUT_RGBA = 7;
const OUT_INFO = 8;
const OUT_SYNTAX = 9;
const OUT_CONTENT = 10;
const OUT_FRAME = 11;
const OUT_CONTENT_FRAME = 12;
const OUT_CONCEALED = 13;
const OUT_STOP_MACROBLOCK = 14;
const OUT_STOP_BIT = 15;
const OUT_WORDS = 16;

// enum QuenverPictureContent (quenver/stream.h): where a picture's samples come from.
export const CONTENT_NONE = 0;
export const CONTENT_NEW = 1;
export const CONTENT_REPEAT = 2;
export const CONTENT_BLANK = 3;
export const CONTENT_REMAINS = 4;
export const CONTENT_CONCEALED = 5;

// enum QuenverDeblockMode (quenver/decompress.h).
export const DEBLOCK_OFF = 0;
export const DEBLOCK_ON = 1;
export const DEBLOCK_AUTO = 2;

// QuenverPictureInfo (quenver/inspect.h) on wasm32: thirteen 32-bit fields, then the address
// of the macroblock records; QuenverMacroblockInfo is 24 bytes.
const INFO_FIELDS = ['valid', 'result', 'pictureType', 'version', 'quantizer', 'width', 'height', 'codedWidth',
  'codedHeight', 'mbWidth', 'mbHeight', 'headerBits', 'pictureBits'];
const MB_BYTES = 24;

// QuenverPictureSyntax on wasm32: valid, headerBits, mbCount, the totals (a
// QuenverMacroblockSyntax: mode, cbpy, dquant, vectors, six blocks, 32-bit each), then the
// addresses of the macroblock records and of the levels (six blocks of 64 int16 per macroblock).
export const SYNTAX_ELEMENTS = ['mode', 'cbpy', 'dquant', 'vectors', 'y0', 'y1', 'y2', 'y3', 'cb', 'cr'];
const SYNTAX_WORDS = SYNTAX_ELEMENTS.length;
// MacroblockViews of module.cpp: prediction (384 bytes), residual (384 int16), reconstruction
// (384 bytes), exact (int32).
const VIEW_SAMPLES = 384;

export const MB_KINDS = ['skipped', 'inter', 'inter+Q', '4 vectors', 'intra', 'intra+Q'];

export const PICTURE_TYPES = ['intra', 'inter', 'disposable', 'empty'];

// Compiles and instantiates the module from its bytes. It imports nothing; the reactor's
// _initialize runs its static constructors once.
export async function loadQuenver(wasmBytes) {
  const { instance } = await WebAssembly.instantiate(wasmBytes, {});
  const exports = instance.exports;
  exports._initialize?.();
  return new QuenverModule(exports);
}

export class QuenverModule {
  constructor(exports) {
    this.exports = exports;
  }

  // A NUL-terminated string of the module's memory.
  string(address) {
    const bytes = new Uint8Array(this.exports.memory.buffer, address);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  resultString(code) {
    return this.string(this.exports.QvResultString(code));
  }

  versionString() {
    return this.string(this.exports.QvVersionString());
  }

  // A decoding session; with `inspect`, its decodes keep the inspection records.
  openSession({ inspect = false } = {}) {
    const handle = this.exports.QvOpen(inspect ? 1 : 0);
    if (handle === 0) throw new Error('the decoder could not be opened (out of memory)');
    return new Session(this.exports, handle, inspect);
  }
}

export class Session {
  constructor(exports, handle, inspecting) {
    this.exports = exports;
    this.handle = handle;
    this.inspecting = inspecting;
    this.accounting = false;
    this.syntaxAddress = 0;
  }

  // Decodes one compressed frame (a Uint8Array). The typed arrays of the result view the
  // module's memory and stay valid until the next decode or close; copy what you keep. With
  // `inspect` (on a session opened with inspection, or with accounting on), picture.info holds
  // the picture's inspection record and its macroblocks (copies, see readInfo); with `syntax`
  // also picture.syntax, its bits by syntax element (readSyntax). Syntax accounting, once asked
  // for, stays on for the session's later decodes. content, frame and contentFrame say where
  // the planes' samples come from, as the stream API reports it (frames counted from 0 by this
  // session's decodes).
  // With `i420` false, picture.i420 stays null (the MD5 and sse() need no copy).
  decode(frame, { rgba = false, i420 = true, inspect = false, syntax = false } = {}) {
    const x = this.exports;
    if (syntax && !this.accounting) {
      this.accounting = x.QvSetSyntaxAccounting(this.handle, 1) === 0;
      this.inspecting = this.inspecting || this.accounting;
    }
    const data = x.QvAlloc(frame.length);
    if (data === 0) return { result: 1, headerRead: false };
    new Uint8Array(x.memory.buffer, data, frame.length).set(frame);
    const out = x.QvDecode(this.handle, data, frame.length, (rgba ? 1 : 0) | (i420 ? 2 : 0));
    x.QvFree(data);
    const w = new Uint32Array(x.memory.buffer, out, OUT_WORDS);
    const picture = {
      result: w[OUT_RESULT] | 0,
      headerRead: w[OUT_HEADER_READ] === 1,
      type: w[OUT_TYPE],
      width: w[OUT_WIDTH],
      height: w[OUT_HEIGHT],
      content: w[OUT_CONTENT],
      frame: w[OUT_FRAME],
      contentFrame: w[OUT_CONTENT_FRAME],
      // With concealment on, a picture that failed (result not 0) but is handed out: the
      // macroblocks filled; where decoding stopped (stopMacroblock -1 when nothing failed).
      concealed: w[OUT_CONCEALED],
      stopMacroblock: w[OUT_STOP_MACROBLOCK] | 0,
      stopBit: w[OUT_STOP_BIT],
      i420: null,
      rgba: null,
    };
    const memory = x.memory.buffer;
    if (w[OUT_I420] !== 0) picture.i420 = new Uint8Array(memory, w[OUT_I420], w[OUT_I420_BYTES]);
    if (w[OUT_RGBA] !== 0) {
      picture.rgba = new Uint8ClampedArray(memory, w[OUT_RGBA], picture.width * picture.height * 4);
    }
    if ((inspect || syntax) && w[OUT_INFO] !== 0) picture.info = readInfo(memory, w[OUT_INFO]);
    this.syntaxAddress = w[OUT_SYNTAX];
    if (syntax && w[OUT_SYNTAX] !== 0) picture.syntax = readSyntax(memory, w[OUT_SYNTAX]);
    return picture;
  }

  // Macroblock `mb` of the last picture decoded with `syntax`: { levels (Int16Array of 6 x 64,
  // blocks in stream order, each row by row), prediction, residual, reconstruction (384 samples
  // each: Y 16 x 16, then Cb and Cr 8 x 8), exact (whether the prediction is exact) }, copies;
  // null when there is no such macroblock or no accounting for the picture.
  macroblockDetail(mb) {
    const x = this.exports;
    if (this.syntaxAddress === 0) return null;
    const memory = x.memory.buffer;
    const words = new DataView(memory, this.syntaxAddress, (3 + SYNTAX_WORDS + 2) * 4);
    if (words.getInt32(0, true) !== 1 || mb < 0 || mb >= words.getUint32(8, true)) return null;
    const views = x.QvMacroblockViews(this.handle, mb);
    if (views === 0) return null;
    const levelsAt = words.getUint32((3 + SYNTAX_WORDS + 1) * 4, true) + mb * 6 * 64 * 2;
    const buffer = x.memory.buffer;
    return {
      levels: new Int16Array(buffer, levelsAt, 6 * 64).slice(),
      prediction: new Uint8Array(buffer, views, VIEW_SAMPLES).slice(),
      residual: new Int16Array(buffer, views + VIEW_SAMPLES, VIEW_SAMPLES).slice(),
      reconstruction: new Uint8Array(buffer, views + 3 * VIEW_SAMPLES, VIEW_SAMPLES).slice(),
      exact: new Int32Array(buffer, views + 4 * VIEW_SAMPLES, 1)[0] === 1,
    };
  }

  // The picture header only: { result, type, width, height }.
  attributes(frame) {
    const x = this.exports;
    const data = x.QvAlloc(frame.length + 12);
    if (data === 0) return { result: 1 };
    new Uint8Array(x.memory.buffer, data, frame.length).set(frame);
    const words = data + ((frame.length + 3) & ~3);
    const result = x.QvAttributes(this.handle, data, frame.length, words);
    const [type, width, height] = new Uint32Array(x.memory.buffer, words, 3);
    x.QvFree(data);
    return { result, type, width, height };
  }

  // The MD5 of the last decoded picture's visible Y, U and V samples as hex, computed in the
  // module; null when the last decode gave no picture.
  md5() {
    const x = this.exports;
    const out = x.QvAlloc(16);
    if (out === 0) throw new Error('out of memory');
    const ok = x.QvMd5(this.handle, out) === 0;
    const hex = ok ? Array.from(new Uint8Array(x.memory.buffer, out, 16), (b) => b.toString(16).padStart(2, '0')).join('') : null;
    x.QvFree(out);
    return hex;
  }

  // The sums of squared differences, Y, U and V, between this session's last picture and
  // another session's; null when either has none or their sizes differ.
  sse(other) {
    const x = this.exports;
    const out = x.QvAlloc(24);
    if (out === 0) throw new Error('out of memory');
    const ok = x.QvPlaneSse(this.handle, other.handle, out) === 0;
    const sums = ok ? Array.from(new Float64Array(x.memory.buffer, out, 3)) : null;
    x.QvFree(out);
    return sums;
  }

  // The deblocking post-filter for the pictures from now on: 0 off, 1 on, 2 as the headers ask.
  setDeblocking(mode) {
    return this.exports.QvSetDeblocking(this.handle, mode);
  }

  // Error concealment for the pictures from now on: a picture that fails after its header is
  // then handed out (picture.concealed macroblocks filled) with its failure as the result.
  setConcealment(on) {
    return this.exports.QvSetConcealment(this.handle, on ? 1 : 0);
  }

  close() {
    this.exports.QvClose(this.handle);
    this.handle = 0;
  }
}

// The picture's record and its macroblocks as typed arrays copied out of the module's memory
// (compact, and cheap to post between threads): info.mbs holds kind, quantizer, cbp and bits
// per macroblock, and mv with eight values per macroblock (x, y of the four luma blocks in half
// samples).
function readInfo(memory, address) {
  const words = new DataView(memory, address, INFO_FIELDS.length * 4 + 4);
  const info = {};
  INFO_FIELDS.forEach((name, i) => {
    info[name] = name === 'valid' || name === 'result' ? words.getInt32(i * 4, true) : words.getUint32(i * 4, true);
  });
  const records = words.getUint32(INFO_FIELDS.length * 4, true);
  const count = records !== 0 ? info.mbWidth * info.mbHeight : 0;
  info.count = count;
  const mbs = { kind: new Uint8Array(count), quantizer: new Uint8Array(count), cbp: new Uint8Array(count),
    mv: new Int16Array(count * 8), bits: new Uint32Array(count) };
  info.mbs = mbs;
  if (count > 0) {
    const bytes = new Uint8Array(memory, records, count * MB_BYTES);
    const halves = new Int16Array(memory, records, (count * MB_BYTES) / 2);
    const quads = new Uint32Array(memory, records, (count * MB_BYTES) / 4);
    for (let i = 0, o = 0; i < count; ++i, o += MB_BYTES) {
      mbs.kind[i] = bytes[o];
      mbs.quantizer[i] = bytes[o + 1];
      mbs.cbp[i] = bytes[o + 2];
      for (let k = 0; k < 8; ++k) mbs.mv[i * 8 + k] = halves[o / 2 + 2 + k];
      mbs.bits[i] = quads[o / 4 + 5];
    }
  }
  return info;
}

// One macroblock of such a record as an object: { kind, quantizer, cbp, mv: [[x, y] x 4], bits }.
export function macroblock(info, i) {
  const m = info.mbs;
  const mv = [];
  for (let b = 0; b < 4; ++b) mv.push([m.mv[i * 8 + 2 * b], m.mv[i * 8 + 2 * b + 1]]);
  return { kind: m.kind[i], quantizer: m.quantizer[i], cbp: m.cbp[i], mv, bits: m.bits[i] };
}

// The picture's syntax record copied out: { valid, headerBits, total: { mode, cbpy, ... },
// elements: Uint32Array of SYNTAX_ELEMENTS.length bits per macroblock }.
function readSyntax(memory, address) {
  const words = new DataView(memory, address, (3 + SYNTAX_WORDS + 2) * 4);
  const count = words.getUint32(8, true);
  const total = {};
  SYNTAX_ELEMENTS.forEach((name, i) => { total[name] = words.getUint32((3 + i) * 4, true); });
  const records = words.getUint32((3 + SYNTAX_WORDS) * 4, true);
  const elements = records !== 0 ? new Uint32Array(memory, records, count * SYNTAX_WORDS).slice() : new Uint32Array(0);
  return { valid: words.getInt32(0, true) === 1, headerBits: words.getUint32(4, true), count, total, elements };
}
