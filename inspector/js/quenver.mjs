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

// QuenverPictureInfo (quenver/inspect.h) on wasm32: thirteen 32-bit fields, then the address
// of the macroblock records; QuenverMacroblockInfo is 24 bytes.
const INFO_FIELDS = ['valid', 'result', 'pictureType', 'version', 'quantizer', 'width', 'height', 'codedWidth',
  'codedHeight', 'mbWidth', 'mbHeight', 'headerBits', 'pictureBits'];
const MB_BYTES = 24;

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

  openSession() {
    const handle = this.exports.QvOpen();
    if (handle === 0) throw new Error('the decoder could not be opened (out of memory)');
    return new Session(this.exports, handle);
  }
}

export class Session {
  constructor(exports, handle) {
    this.exports = exports;
    this.handle = handle;
    this.inspecting = false;
  }

  // Decodes one compressed frame (a Uint8Array). The typed arrays of the result view the
  // module's memory and stay valid until the next decode or close; copy what you keep. With
  // `inspect`, picture.info holds the picture's inspection record and its macroblocks.
  decode(frame, { rgba = false, inspect = false } = {}) {
    const x = this.exports;
    if (inspect && !this.inspecting) this.inspecting = x.QvSetInspection(this.handle, 1) === 0;
    const data = x.QvAlloc(frame.length);
    if (data === 0) return { result: 1, headerRead: false };
    new Uint8Array(x.memory.buffer, data, frame.length).set(frame);
    const out = x.QvDecode(this.handle, data, frame.length, rgba ? 1 : 0);
    x.QvFree(data);
    const w = new Uint32Array(x.memory.buffer, out, 9);
    const picture = {
      result: w[OUT_RESULT] | 0,
      headerRead: w[OUT_HEADER_READ] === 1,
      type: w[OUT_TYPE],
      width: w[OUT_WIDTH],
      height: w[OUT_HEIGHT],
      i420: null,
      rgba: null,
    };
    const memory = x.memory.buffer;
    if (w[OUT_I420] !== 0) picture.i420 = new Uint8Array(memory, w[OUT_I420], w[OUT_I420_BYTES]);
    if (w[OUT_RGBA] !== 0) {
      picture.rgba = new Uint8ClampedArray(memory, w[OUT_RGBA], picture.width * picture.height * 4);
    }
    if (inspect && w[OUT_INFO] !== 0) picture.info = readInfo(memory, w[OUT_INFO]);
    return picture;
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

  close() {
    this.exports.QvClose(this.handle);
    this.handle = 0;
  }
}

function readInfo(memory, address) {
  const words = new DataView(memory, address, INFO_FIELDS.length * 4 + 4);
  const info = {};
  INFO_FIELDS.forEach((name, i) => {
    info[name] = name === 'valid' || name === 'result' ? words.getInt32(i * 4, true) : words.getUint32(i * 4, true);
  });
  const records = words.getUint32(INFO_FIELDS.length * 4, true);
  const count = info.mbWidth * info.mbHeight;
  info.macroblocks = [];
  if (records !== 0) {
    const mb = new DataView(memory, records, count * MB_BYTES);
    for (let i = 0; i < count; ++i) {
      const o = i * MB_BYTES;
      const mv = [];
      for (let b = 0; b < 4; ++b) mv.push([mb.getInt16(o + 4 + b * 4, true), mb.getInt16(o + 6 + b * 4, true)]);
      info.macroblocks.push({
        kind: mb.getUint8(o), quantizer: mb.getUint8(o + 1), cbp: mb.getUint8(o + 2), mv, bits: mb.getUint32(o + 20, true),
      });
    }
  }
  return info;
}
