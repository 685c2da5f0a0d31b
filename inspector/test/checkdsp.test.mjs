// checkdsp built for wasm32 (inspector/wasm/CMakeLists.txt): every kernel variant of the module
// (the SIMD128 ones) against the references, run under node's WASI.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { WASI } from 'node:wasi';
import { root } from './streams.mjs';

const binary = join(process.env.QUENVER_WASM_BUILD ?? join(root, 'build-wasm'), 'inspector/wasm/checkdsp.wasm');

// Runs checkdsp.wasm with `args`; its exit status and what it printed.
export async function runCheckdsp(args = []) {
  const wasi = new WASI({ version: 'preview1', args: ['checkdsp', ...args], env: {}, returnOnExit: true });
  const module = await WebAssembly.compile(readFileSync(binary));
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  return wasi.start(instance);
}

test('checkdsp under node: the SIMD128 kernels give the references\' results', { skip: !existsSync(binary) && 'checkdsp.wasm not built' }, async () => {
  assert.equal(await runCheckdsp(['--gtest_brief=1']), 0);
});
