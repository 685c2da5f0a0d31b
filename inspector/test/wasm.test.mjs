// The WebAssembly build decodes every bundled and test stream to the native build's per-picture
// MD5s, through the same module and glue as the page; inspector/decode.mjs prints them.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { basename, join } from 'node:path';
import { frameMd5Lines } from '../js/md5.mjs';
import { loadQuenver } from '../js/quenver.mjs';
import { fuzzCorpusStreams, makeTestStreams, nativeFrameMd5, root, samples } from './streams.mjs';

const wasm = readFileSync(join(root, 'inspector/quenver.wasm'));
// The module needs no system interface: it must import nothing (checked before instantiating,
// which would fail on the first import with a less helpful message).
const imports = WebAssembly.Module.imports(new WebAssembly.Module(wasm));
assert.deepEqual(imports, [], 'the module imports nothing');
const quenver = await loadQuenver(wasm);
const wasmLines = (stream) => frameMd5Lines(quenver, new Uint8Array(readFileSync(stream))).lines;

function decodeMjs(stream) {
  const run = spawnSync(process.execPath, [join(root, 'inspector/decode.mjs'), stream], { encoding: 'utf8' });
  return { lines: run.stdout.split('\n').filter(Boolean), status: run.status, stderr: run.stderr };
}

const made = makeTestStreams();
after(() => made.cleanup());

describe('wasm build equals native build', () => {
  for (const stream of [...samples(), ...Object.values(made.streams)]) {
    test(basename(stream), () => {
      const expected = nativeFrameMd5(stream);
      assert.ok(expected.length > 0);
      assert.deepEqual(wasmLines(stream), expected);
    });
  }

  test('fuzz corpus of the frame driver', () => {
    for (const stream of fuzzCorpusStreams(made.dir)) {
      assert.deepEqual(wasmLines(stream), nativeFrameMd5(stream), basename(stream));
    }
  });

  test('decode.mjs: failed pictures are reported and later ones decoded', () => {
    const { lines, status } = decodeMjs(made.streams['damaged']);
    assert.equal(status, 1);
    assert.deepEqual(lines, nativeFrameMd5(made.streams['damaged']));
    assert.match(lines[4], /^4 failed 12$/);
    assert.match(lines.at(-1), /^\d+ inter 176x144 [0-9a-f]{32}$/);
  });

  test('decode.mjs: a file that ends inside a record keeps the pictures before it', () => {
    const { lines, status, stderr } = decodeMjs(made.streams['cut-record']);
    assert.equal(status, 1);
    assert.equal(lines.length, 3);
    assert.match(stderr, /ends inside a frame record/);
  });

  test('decode.mjs: a clean stream exits 0; a raw elementary stream gives the lines of the same pictures in .qvv', () => {
    for (const [name, raw] of Object.entries(made.raw)) {
      const run = decodeMjs(raw);
      assert.equal(run.status, 0);
      assert.deepEqual(run.lines, wasmLines(made.streams[name]), name);
    }
  });

  test('decode.mjs: a file that is no stream is refused', () => {
    const run = decodeMjs(join(root, 'README.md'));
    assert.equal(run.status, 2);
    assert.match(run.stderr, /not a Quenver stream/);
  });
});
