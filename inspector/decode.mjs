#!/usr/bin/env node
// Decodes a stream with the inspector's WebAssembly module and prints one line per picture, as
// quenver-dec --framemd5 does: "INDEX TYPE WIDTHxHEIGHT MD5", or "INDEX failed RESULT". The MD5
// is taken over the visible Y, then U, then V samples. Exit status: 0 when every picture decoded
// and the file ended cleanly, 1 otherwise, 2 for usage and I/O errors.
//   node inspector/decode.mjs STREAM [MODULE.wasm]
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { frameMd5Lines } from './js/md5.mjs';
import { loadQuenver } from './js/quenver.mjs';
import { StreamError } from './js/stream.mjs';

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

let decoded;
try {
  decoded = frameMd5Lines(await loadQuenver(wasm), bytes);
} catch (e) {
  if (!(e instanceof StreamError)) throw e;
  process.stderr.write(`decode.mjs: ${streamPath}: ${e.message}\n`);
  process.exit(2);
}
// A reader that stops early (head) closes the pipe: stop writing, quietly.
process.stdout.on('error', (e) => {
  if (e.code !== 'EPIPE') throw e;
});
process.stdout.write(decoded.lines.map((l) => l + '\n').join(''));
if (decoded.error) process.stderr.write(`decode.mjs: ${streamPath}: ${decoded.error}; stopped\n`);
// Not process.exit: that would drop what a pipe has not taken yet.
process.exitCode = decoded.failed === 0 && !decoded.error ? 0 : 1;
