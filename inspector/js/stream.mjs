// Splits a stream file into compressed frames, as quenver-dec reads them. Two layouts, told
// apart by content:
// - .qvv: "QUENVER1", a 32-bit little-endian format version (1), then per frame a 32-bit
//   little-endian byte count and the frame's bytes;
// - a raw elementary stream: pictures back to back, each starting at a picture start code
//   (16 zero bits, then a one) on a byte boundary.
// Frames are subarrays of the input. A damaged .qvv keeps the frames before the damage and
// says what went wrong in `error`; a file of neither layout throws StreamError.

const MAGIC = [0x51, 0x55, 0x45, 0x4e, 0x56, 0x45, 0x52, 0x31]; // QUENVER1
const HEADER_BYTES = 12;
const FORMAT_VERSION = 1;
// Above the encoder's worst case; bounds what a damaged count can claim.
export const MAX_FRAME_BYTES = 2 ** 27;

export class StreamError extends Error {}

function isQvv(bytes) {
  return bytes.length >= MAGIC.length && MAGIC.every((b, i) => bytes[i] === b);
}

function startsPicture(bytes, i) {
  return i + 2 < bytes.length && bytes[i] === 0 && bytes[i + 1] === 0 && (bytes[i + 2] & 0x80) !== 0;
}

function splitQvv(bytes) {
  if (bytes.length < HEADER_BYTES) throw new StreamError('the .qvv header is cut short');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = view.getUint32(8, true);
  if (version !== FORMAT_VERSION) throw new StreamError(`unsupported .qvv format version ${version}`);
  const frames = [];
  let pos = HEADER_BYTES;
  while (pos < bytes.length) {
    if (bytes.length - pos < 4) {
      return { format: 'qvv', frames, error: `file ends inside a frame record at byte ${pos}` };
    }
    const size = view.getUint32(pos, true);
    if (size > MAX_FRAME_BYTES) {
      return { format: 'qvv', frames, error: `frame record larger than allowed at byte ${pos}` };
    }
    if (bytes.length - pos - 4 < size) {
      return { format: 'qvv', frames, error: `file ends inside a frame record at byte ${pos}` };
    }
    frames.push({ offset: pos + 4, data: bytes.subarray(pos + 4, pos + 4 + size) });
    pos += 4 + size;
  }
  return { format: 'qvv', frames, error: null };
}

function splitRaw(bytes) {
  const frames = [];
  let start = 0;
  for (let i = 1; i < bytes.length; ++i) {
    if (startsPicture(bytes, i)) {
      frames.push({ offset: start, data: bytes.subarray(start, i) });
      start = i;
    }
  }
  frames.push({ offset: start, data: bytes.subarray(start) });
  return { format: 'raw', frames, error: null };
}

export function splitStream(bytes) {
  if (isQvv(bytes)) return splitQvv(bytes);
  if (startsPicture(bytes, 0)) return splitRaw(bytes);
  throw new StreamError(
    bytes.length === 0
      ? 'the file is empty'
      : 'not a Quenver stream: neither a .qvv file nor a raw stream starting with a picture start code');
}
