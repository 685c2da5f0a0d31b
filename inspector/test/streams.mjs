// Streams for the inspector's tests: the bundled samples, small streams made with quenver-enc
// (odd sizes, both bitstream versions, every picture type, a size change), streams put
// together from their frames, and damaged copies,
// each with the per-picture lines the native build prints for it.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { splitStream } from '../js/stream.mjs';

export const root = resolve(import.meta.dirname, '../..');
export const nativeBuild = process.env.QUENVER_NATIVE_BUILD ?? join(root, 'build');
const encoder = join(nativeBuild, 'tools/quenver-enc');
const decoder = join(nativeBuild, 'tools/quenver-dec');
const photo = join(root, 'samples/photo-512x600.jpg');

export function samples() {
  return readdirSync(join(root, 'samples'))
    .filter((f) => f.endsWith('.qvv'))
    .map((f) => join(root, 'samples', f));
}

function le32(v) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(v);
  return b;
}

export function writeQvv(path, frames) {
  const parts = [Buffer.from('QUENVER1'), le32(1)];
  for (const f of frames) parts.push(le32(f.length), Buffer.from(f));
  writeFileSync(path, Buffer.concat(parts));
}

export function framesOf(path) {
  return splitStream(new Uint8Array(readFileSync(path))).frames.map((f) => f.data);
}

// Makes the test streams in a fresh folder; returns { dir, streams: {name: path}, raw: {name: path} }.
export function makeTestStreams() {
  const dir = mkdtempSync(join(tmpdir(), 'quenver-inspector-'));
  const streams = {};
  const encode = (name, args) => {
    const path = join(dir, `${name}.qvv`);
    execFileSync(encoder, [photo, path, ...args], { stdio: 'ignore' });
    streams[name] = path;
    return path;
  };
  encode('odd-17x33-v0', ['--size', '17x33', '--frames', '6', '--intra', '3', '--disposable', '--inter4v', '--aq']);
  encode('wide-300x20-v1', ['--size', '300x20', '--frames', '5', '--bitstream-version', '1', '--quantizer', '2', '--inter4v']);
  encode('tiny-1x1', ['--size', '1x1', '--frames', '3']);
  const small = encode('qcif-q31', ['--size', '176x144', '--frames', '4', '--quantizer', '31', '--box']);
  // The same pictures at another quantiser, to compare with; and the widest pictures.
  encode('qcif-q4', ['--size', '176x144', '--frames', '4', '--quantizer', '4', '--box']);
  encode('wide-4096x32', ['--size', '4096x32', '--frames', '2', '--inter4v']);

  // Damage: a frame cut short, a frame with flipped bytes, an empty record, a foreign frame, a
  // size change mid-stream, and a file that ends inside a record.
  const frames = framesOf(small);
  const flipped = Uint8Array.from(frames[1]);
  for (let i = 8; i < flipped.length; i += 7) flipped[i] ^= 0x5a;
  const damaged = [frames[0], frames[1].subarray(0, frames[1].length >> 1), flipped, new Uint8Array(0),
    Uint8Array.from([0x12, 0x34, 0x56, 0x78]), frames[2], ...framesOf(streams['odd-17x33-v0']), frames[0], frames[3]];
  streams['damaged'] = join(dir, 'damaged.qvv');
  writeQvv(streams['damaged'], damaged);
  // Pictures of type 3 (no picture data: the decoder shows its older buffer and swaps the two),
  // one after a key picture and a header cut short (it claims 0 x 0, fails, changes nothing);
  // and a stream that starts with inter pictures.
  const bits = '0'.repeat(16) + '1' + '00000' + '00000001' + '011' + '11' + '0' + '01000' + '0';
  const empty = Uint8Array.from(bits.padEnd(48, '0').match(/.{8}/g).map((b) => parseInt(b, 2)));
  streams['empty-pictures'] = join(dir, 'empty-pictures.qvv');
  const cut = Uint8Array.from([0x00, 0x00, 0x80]);
  writeQvv(streams['empty-pictures'], [frames[0], frames[1], frames[2], frames[0], cut, empty, frames[3], frames[1], empty,
    frames[2]]);
  streams['inter-first'] = join(dir, 'inter-first.qvv');
  writeQvv(streams['inter-first'], [frames[1], frames[2], frames[3], frames[0], frames[1]]);
  const whole = readFileSync(small);
  streams['cut-record'] = join(dir, 'cut-record.qvv');
  writeFileSync(streams['cut-record'], whole.subarray(0, whole.length - 9));

  // The same pictures as raw elementary streams, pictures back to back.
  const raw = {};
  for (const name of ['odd-17x33-v0', 'wide-300x20-v1']) {
    raw[name] = join(dir, `${name}.263`);
    writeFileSync(raw[name], Buffer.concat(framesOf(streams[name]).map((f) => Buffer.from(f))));
  }
  return { dir, streams, raw, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// The native build's per-picture lines for a stream: quenver-dec --framemd5.
export function nativeFrameMd5(stream, options = []) {
  if (!existsSync(decoder)) throw new Error(`${decoder} is missing: build the native tools first`);
  const run = spawnSync(decoder, [...options, '--framemd5', stream], { encoding: 'utf8' });
  if (run.status !== 0 && run.status !== 1) throw new Error(`quenver-dec exit ${run.status}: ${run.stderr}`);
  return run.stdout.split('\n').filter(Boolean);
}

// A stream with the encoder's decisions for each macroblock (inspector/test/encode_decisions.cpp).
export function makeFixture(dir) {
  const stream = join(dir, 'decisions.qvv');
  const json = join(dir, 'decisions.json');
  execFileSync(join(nativeBuild, 'inspector/test/quenver-inspector-fixture'), [stream, json], { stdio: 'ignore' });
  return { stream, decisions: JSON.parse(readFileSync(json, 'utf8')).pictures };
}

// The frame-driver fuzz corpus as .qvv streams: each input is three bytes of settings, then
// frames separated by "QVFR" (fuzz/fuzz_frame.cpp); found by fuzzing, hostile by design.
export function fuzzCorpusStreams(dir) {
  const corpus = join(root, 'fuzz/corpus/fuzz_frame');
  const separator = Buffer.from('QVFR');
  return readdirSync(corpus).sort().map((name) => {
    const input = readFileSync(join(corpus, name)).subarray(3);
    const frames = [];
    let start = 0;
    for (let at = input.indexOf(separator); at >= 0; at = input.indexOf(separator, start)) {
      frames.push(input.subarray(start, at));
      start = at + separator.length;
    }
    frames.push(input.subarray(start));
    const path = join(dir, `fuzz-${name}.qvv`);
    writeQvv(path, frames);
    return path;
  });
}
