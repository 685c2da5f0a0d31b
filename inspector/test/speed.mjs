// The inspector's speed against the native tool, measured side by side in one run, with the
// goals it is held to:
//   page      the page decodes a whole stream (the worker's scan: decode, records and MD5 of
//             every picture) at >= 0.5x quenver-dec --framemd5 --threads 1 on the same stream
//   wasm      the module alone under node decodes at >= 0.7x quenver-dec --muxer null
//   play      640x480 plays at >= 60 pictures/s with every overlay on
//   4096      at 4096x4096 an overlay toggle and a step to the next picture take <= 250 ms each
//   memory    the page's renderer stays under 800 MB after stepping through a 4096x4096 stream
// Each native figure is the best of three runs, as is each wasm one; the page figures are one run.
//   node inspector/test/speed.mjs        (scripts/inspector-speed.sh builds first)
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { loadQuenver } from '../js/quenver.mjs';
import { startBrowser } from './browser.mjs';
import { framesOf, nativeBuild, root, writeQvv } from './streams.mjs';

const dir = mkdtempSync(join(tmpdir(), 'quenver-speed-'));
const photo = join(root, 'samples/photo-512x600.jpg');
const encoder = join(nativeBuild, 'tools/quenver-enc');
const decoder = join(nativeBuild, 'tools/quenver-dec');

function encode(name, args) {
  const path = join(dir, `${name}.qvv`);
  execFileSync(encoder, [photo, path, '--quiet', ...args], { stdio: 'ignore' });
  return path;
}

function bestOf(runs, fn) {
  let best = Infinity;
  for (let i = 0; i < runs; ++i) {
    const t0 = process.hrtime.bigint();
    fn();
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return best;
}

function native(stream, args) {
  return bestOf(3, () => {
    const r = spawnSync(decoder, [...args, '--threads', '1', '-q', stream], { stdio: ['ignore', 'ignore', 'inherit'] });
    if (r.status !== 0) throw new Error(`quenver-dec ${args.join(' ')} ${stream}: status ${r.status}`);
  });
}

const quenver = await loadQuenver(readFileSync(join(root, 'inspector/quenver.wasm')));
function wasm(stream, { md5 = false } = {}) {
  const frames = framesOf(stream);
  return bestOf(3, () => {
    const session = quenver.openSession();
    for (const f of frames) {
      session.decode(f, { i420: false });
      if (md5) session.md5();
    }
    session.close();
  });
}

// The resident memory of the page's renderer in MB: the largest of the browser's renderer
// processes (the others are Chromium's spare and blank ones; the worker runs in the page's).
async function rendererMb(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  let kb = 0;
  for (const p of processInfo) {
    if (p.type !== 'renderer') continue;
    try {
      const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.id}/status`, 'utf8'));
      kb = Math.max(kb, rss ? Number(rss[1]) : 0);
    } catch {
      // gone
    }
  }
  await cdp.detach();
  return kb / 1024;
}

const rows = [];
function report(what, value, goal, ok) {
  rows.push({ what, value, goal, ok });
  console.log(`${ok === null ? '    ' : ok ? 'ok  ' : 'MISS'} ${what.padEnd(58)} ${value.padEnd(24)} goal ${goal}`);
}

// 150 pictures four times over in one file (each copy starts with an intra picture), so that
// the native tool's start-up is a small part of its time.
const real640 = join(dir, 'real640x4.qvv');
{
  const once = framesOf(encode('real640', ['--size', '640x480', '--frames', '150', '--intra', '30', '--inter4v', '--aq', '--box']));
  writeQvv(real640, [...once, ...once, ...once, ...once]);
}
const big = encode('big4096', ['--size', '4096x4096', '--frames', '8', '--intra', '4', '--range', '2']);
const pictures640 = framesOf(real640).length;

console.log(`inspector speed: native ${decoder} against inspector/quenver.wasm, ${pictures640} pictures of 640x480`);
const nativeMd5 = native(real640, ['--framemd5']);
const nativeNull = native(real640, ['--muxer', 'null']);
const wasmDecode = wasm(real640);
const wasmMd5 = wasm(real640, { md5: true });
report('wasm decode under node / native decode (--muxer null)', `${(nativeNull / wasmDecode).toFixed(2)}x (${wasmDecode.toFixed(0)} / ${nativeNull.toFixed(0)} ms)`, '>= 0.7x', nativeNull / wasmDecode >= 0.7);
report('wasm decode + MD5 under node / native --framemd5', `${(nativeMd5 / wasmMd5).toFixed(2)}x (${wasmMd5.toFixed(0)} / ${nativeMd5.toFixed(0)} ms)`, '', null);

const b = await startBrowser();
try {
  const page = await b.browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(b.address);
  await page.waitForSelector('body[data-ready="1"]');
  const open = async (path) => {
    const before = await page.evaluate(() => window.quenverInspector.stream?.id ?? 0);
    await page.setInputFiles('#file', path);
    await page.waitForFunction((id) => window.quenverInspector.stream?.id > id && window.quenverInspector.stream.done, before, { timeout: 600000 });
    return page.evaluate(() => window.quenverInspector.stream.scanMs);
  };
  const scanMs = await open(real640);
  report('page whole-stream decode (worker scan) / native --framemd5', `${(nativeMd5 / scanMs).toFixed(2)}x (${scanMs.toFixed(0)} / ${nativeMd5.toFixed(0)} ms)`, '>= 0.5x', nativeMd5 / scanMs >= 0.5);

  // Playback with every overlay on, as fast as it goes, for three seconds.
  for (const id of ['ov-kinds', 'ov-vectors', 'ov-quant', 'ov-bits', 'ov-coded', 'ov-grid']) await page.check(`#${id}`);
  await page.selectOption('#rate', '0');
  await page.selectOption('#zoom', '1');
  await page.evaluate(() => window.quenverInspector.goTo(0));
  await page.waitForFunction(() => document.body.dataset.shown === "0");
  await page.evaluate(() => {
    window.speedShown = [];
    new MutationObserver(() => { window.speedShown.push(performance.now()); })
      .observe(document.body, { attributes: true, attributeFilter: ['data-shown'] });
  });
  await page.click('#play');
  // Until the stream ends (playback stops there) or three seconds have passed.
  await page.waitForFunction(() => !window.quenverInspector.playing, null, { timeout: 3000 }).catch(() => {});
  if (await page.evaluate(() => window.quenverInspector.playing)) await page.click('#play');
  const times = await page.evaluate(() => window.speedShown);
  const played = times.length > 1 ? (times.length - 1) / ((times.at(-1) - times[0]) / 1000) : 0;
  report('640x480 playback with every overlay on', `${played.toFixed(1)} pictures/s`, '>= 60', played >= 60);

  // 4096 x 4096: a step and an overlay toggle, each from the event to the next frame drawn.
  await open(big);
  await page.evaluate(() => window.quenverInspector.goTo(0));
  await page.waitForFunction(() => document.body.dataset.shown === "0", null, { timeout: 60000 });
  let worstStep = 0;
  const steps = [];
  let worstToggle = 0;
  const n = framesOf(big).length;
  for (let i = 1; i < n; ++i) {
    const t0 = Date.now();
    await page.evaluate((k) => window.quenverInspector.goTo(k), i);
    await page.waitForFunction((k) => document.body.dataset.shown === String(k), i, { timeout: 60000 });
    await page.evaluate(() => new Promise(requestAnimationFrame));
    steps.push(Date.now() - t0);
    worstStep = Math.max(worstStep, steps.at(-1));
    const toggle = await page.evaluate(async (id) => {
      const t = performance.now();
      document.getElementById(id).click();
      await new Promise(requestAnimationFrame);
      return performance.now() - t;
    }, ['ov-kinds', 'ov-bits', 'ov-coded', 'ov-vectors'][i % 4]);
    worstToggle = Math.max(worstToggle, toggle);
  }
  const median = [...steps].sort((x, y) => x - y)[steps.length >> 1];
  report('4096x4096: a step to the next picture, the slowest', `${worstStep.toFixed(0)} ms (median ${median}; all: ${steps.join(' ')})`, '<= 250 ms', worstStep <= 250);
  report('4096x4096: an overlay toggle, the slowest', `${worstToggle.toFixed(0)} ms`, '<= 250 ms', worstToggle <= 250);
  const mb = await rendererMb(b.browser);
  report('page\'s renderer memory after the 4096x4096 stream', `${mb.toFixed(0)} MB`, '< 800 MB', mb < 800);
} finally {
  await b.close();
  rmSync(dir, { recursive: true, force: true });
}
process.exitCode = rows.every((r) => r.ok !== false) ? 0 : 1;
