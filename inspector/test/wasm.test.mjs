// The WebAssembly build decodes every bundled and test stream to the native build's per-picture
// MD5s, through the same module and glue as the page (inspector/decode.mjs).
import { spawnSync } from 'node:child_process';
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { makeTestStreams, nativeFrameMd5, root, samples } from './streams.mjs';

function wasmFrameMd5(stream) {
  const run = spawnSync(process.execPath, [join(root, 'inspector/decode.mjs'), stream], { encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 1, `decode.mjs exit ${run.status}: ${run.stderr}`);
  return { lines: run.stdout.split('\n').filter(Boolean), status: run.status, stderr: run.stderr };
}

const made = makeTestStreams();
after(() => made.cleanup());

describe('wasm build equals native build', () => {
  for (const stream of [...samples(), ...Object.values(made.streams)]) {
    test(stream.slice(stream.lastIndexOf('/') + 1), () => {
      const expected = nativeFrameMd5(stream);
      assert.ok(expected.length > 0);
      assert.deepEqual(wasmFrameMd5(stream).lines, expected);
    });
  }

  test('damaged stream: failed pictures are reported and later ones decoded', () => {
    const { lines, status } = wasmFrameMd5(made.streams['damaged']);
    assert.equal(status, 1);
    assert.match(lines[3], /^3 failed \d+$/);
    assert.match(lines[4], /^4 failed 12$/);
    assert.match(lines.at(-1), /^\d+ inter 176x144 [0-9a-f]{32}$/);
  });

  test('a file that ends inside a record keeps the pictures before it', () => {
    const { lines, status, stderr } = wasmFrameMd5(made.streams['cut-record']);
    assert.equal(status, 1);
    assert.equal(lines.length, 3);
    assert.match(stderr, /ends inside a frame record/);
  });

  test('a raw elementary stream gives the lines of the same pictures in .qvv', () => {
    for (const [name, raw] of Object.entries(made.raw)) {
      assert.deepEqual(wasmFrameMd5(raw).lines, wasmFrameMd5(made.streams[name]).lines, name);
    }
  });

  test('a file that is no stream is refused', () => {
    const run = spawnSync(process.execPath, [join(root, 'inspector/decode.mjs'), join(root, 'README.md')],
      { encoding: 'utf8' });
    assert.equal(run.status, 2);
    assert.match(run.stderr, /not a Quenver stream/);
  });
});
