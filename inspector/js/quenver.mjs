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
  }

  // Decodes one compressed frame (a Uint8Array). The typed arrays of the result view the
  // module's memory and stay valid until the next decode or close; copy what you keep.
  decode(frame, { rgba = false } = {}) {
    const x = this.exports;
    const data = x.QvAlloc(frame.length);
    if (data === 0) return { result: 1, headerRead: false };
    new Uint8Array(x.memory.buffer, data, frame.length).set(frame);
    const out = x.QvDecode(this.handle, data, frame.length, rgba ? 1 : 0);
    x.QvFree(data);
    const w = new Uint32Array(x.memory.buffer, out, 8);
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
    return picture;
  }

  close() {
    this.exports.QvClose(this.handle);
    this.handle = 0;
  }
}
