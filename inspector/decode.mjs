#!/usr/bin/env node
// Decodes a stream with the inspector's WebAssembly module and prints one line per picture, as
// quenver-dec --framemd5 does: "INDEX TYPE WIDTHxHEIGHT MD5", or "INDEX failed RESULT". The MD5
// is taken over the visible Y, then U, then V samples. Exit status: 0 when every picture decoded
// and the file ended cleanly, 1 otherwise, 2 for usage and I/O errors.
//   node inspector/decode.mjs STREAM [MODULE.wasm]
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { frameMd5Line, pictureMd5 } from './js/md5.mjs';
import { loadQuenver } from './js/quenver.mjs';
import { splitStream, StreamError } from './js/stream.mjs';

const [streamPath, wasmPath = fileURLToPath(new URL('quenver.wasm', import.meta.url))] = process.argv.slice(2);
if (!streamPath) {
  process.stderr.write('usage: node inspector/decode.mjs STREAM [MODULE.wasm]\n');
  process.exit(2);
}

let bytes;
let wasm;
try {
  bytes = new Uint8Array(readFileSync(streamPath));
  wasm = readFileSync(wasmPath);
} catch (e) {
  process.stderr.write(`decode.mjs: ${e.message}\n`);
  process.exit(2);
}

let stream;
try {
  stream = splitStream(bytes);
} catch (e) {
  if (!(e instanceof StreamError)) throw e;
  process.stderr.write(`decode.mjs: ${streamPath}: ${e.message}\n`);
  process.exit(2);
}

const session = (await loadQuenver(wasm)).openSession();
const lines = [];
let failed = 0;
stream.frames.forEach((frame, index) => {
  const picture = session.decode(frame.data);
  if (picture.result !== 0) ++failed;
  lines.push(frameMd5Line(index, picture, picture.result === 0 ? pictureMd5(picture.i420) : ''));
});
session.close();
process.stdout.write(lines.map((l) => l + '\n').join(''));
if (stream.error) process.stderr.write(`decode.mjs: ${streamPath}: ${stream.error}; stopped\n`);
process.exit(failed === 0 && !stream.error ? 0 : 1);
