// The WebAssembly build decodes every bundled and test stream to the native build's per-picture
// MD5s, through the same module and glue as the page; inspector/decode.mjs prints them.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { basename, join } from 'node:path';
import { frameMd5Lines } from '../js/md5.mjs';
import { DEBLOCK_AUTO, DEBLOCK_ON, loadQuenver } from '../js/quenver.mjs';
import { framesOf, fuzzCorpusStreams, makeTestStreams, nativeBuild, nativeFrameMd5, root, samples, writeQvv } from './streams.mjs';

const wasm = readFileSync(join(root, 'inspector/quenver.wasm'));
// The module needs no system interface: it must import nothing (checked before instantiating,
// which would fail on the first import with a less helpful message).
const imports = WebAssembly.Module.imports(new WebAssembly.Module(wasm));
assert.deepEqual(imports, [], 'the module imports nothing');
const quenver = await loadQuenver(wasm);
const wasmLines = (stream) => frameMd5Lines(quenver, new Uint8Array(readFileSync(stream))).lines;

// Read through a shell pipe, as one compares it with diff: output still in flight when the
// process exits is lost there.
function decodeMjs(stream) {
  const run = spawnSync('bash', ['-c', '"$0" "$1" "$2" | cat; exit "${PIPESTATUS[0]}"', process.execPath,
    join(root, 'inspector/decode.mjs'), stream], { encoding: 'utf8' });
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

  test('concealment and the post-filter on, as quenver-dec --conceal --deblock', () => {
    const damaged = Object.values(made.streams).filter((s) => basename(s).includes('damaged'));
    assert.ok(damaged.length > 0);
    for (const stream of [...damaged, ...samples()]) {
      for (const [deblock, name] of [[DEBLOCK_ON, 'on'], [DEBLOCK_AUTO, 'auto']]) {
        const lines = frameMd5Lines(quenver, new Uint8Array(readFileSync(stream)), { conceal: true, deblock }).lines;
        assert.deepEqual(lines, nativeFrameMd5(stream, ['--conceal', '--deblock', name]), `${stream} ${name}`);
      }
    }
  });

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

  test('decode.mjs prints what quenver-dec --framemd5 prints, with its exit status', () => {
    // Raw elementary streams, and a stream whose lines are more than a pipe holds at once.
    const [intra, ...inter] = framesOf(made.streams['tiny-1x1']);
    const long = join(made.dir, 'long.qvv');
    writeQvv(long, Array.from({ length: 3000 }, (_, i) => (i % 10 === 0 ? intra : inter[i % inter.length])));
    for (const stream of [...Object.values(made.raw), long, made.streams['damaged'], join(root, 'README.md')]) {
      const native = spawnSync(join(nativeBuild, 'tools/quenver-dec'), ['--framemd5', stream], { encoding: 'utf8' });
      const run = decodeMjs(stream);
      assert.deepEqual(run.lines, native.stdout.split('\n').filter(Boolean), basename(stream));
      assert.equal(run.status, native.status, basename(stream));
    }
    // A reader that takes one line and closes the pipe.
    const head = spawnSync('bash', ['-c', '"$0" "$1" "$2" | head -1', process.execPath, join(root, 'inspector/decode.mjs'),
      long], { encoding: 'utf8' });
    assert.deepEqual([head.stdout, head.stderr], [`${decodeMjs(long).lines[0]}\n`, '']);
  });

  test('decode.mjs: a file that is no stream is refused', () => {
    const run = decodeMjs(join(root, 'README.md'));
    assert.equal(run.status, 2);
    assert.match(run.stderr, /not a Quenver stream/);
  });
});
