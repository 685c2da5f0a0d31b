// The inspector page in headless Chromium: MD5s against the native build, the overlay against
// the encoder's decisions (page data and screenshot pixels), navigation by keyboard and mouse,
// damaged and foreign files. Writes build/inspector-screenshot.png.
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startBrowser } from './browser.mjs';
import { loadQuenver } from '../js/quenver.mjs';
import { framesOf, makeFixture, makeTestStreams, nativeBuild, nativeFrameMd5, root, samples, writeQvv } from './streams.mjs';

const MB_KIND_NAMES = ['skipped', 'inter', 'inter+Q', '4 vectors', 'intra', 'intra+Q'];
const KIND_TINTS = [[140, 140, 140, 0.45], [60, 130, 255, 0.45], [0, 200, 220, 0.45], [190, 80, 255, 0.5],
  [255, 60, 50, 0.5], [255, 160, 0, 0.55]];

let session;
let address;
let browser;
let page;
const consoleErrors = [];
const made = makeTestStreams();
const fixture = makeFixture(made.dir);

before(async () => {
  session = await startBrowser();
  ({ address, browser } = session);
  page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(e.message));
  await page.goto(address);
  await page.waitForSelector('body[data-ready="1"]');
});

after(async () => {
  await session?.close();
  made.cleanup();
});

// Opens a file through the file picker and waits until the whole stream is decoded.
async function openFile(path) {
  const before = await page.evaluate(() => window.quenverInspector.stream?.id ?? 0);
  await page.setInputFiles('#file', path);
  await page.waitForFunction((id) => Number(document.body.dataset.scanned) > id, before);
}

async function pageLines() {
  return page.evaluate(() => window.quenverInspector.stream.records.map((r) => (r.result !== 0
    ? `${r.index} failed ${r.result}` : `${r.index} ${['intra', 'inter', 'disposable', 'empty'][r.type]} ${r.width}x${r.height} ${r.md5}`)));
}

async function waitShown(index) {
  await page.waitForFunction((i) => window.quenverInspector.shown?.index === i && window.quenverInspector.index === i, index);
  return page.evaluate(() => window.quenverInspector.shown);
}

describe('inspector page', () => {
  test('bundled samples: per-picture MD5s equal the native build', async () => {
    for (const sample of samples()) {
      const name = sample.slice(sample.lastIndexOf('/') + 1);
      const before = await page.evaluate(() => window.quenverInspector.stream?.id ?? 0);
      await page.selectOption('#sample', `samples/${name}`);
      await page.waitForFunction((id) => Number(document.body.dataset.scanned) > id, before);
      assert.deepEqual(await pageLines(), nativeFrameMd5(sample), name);
    }
  });

  test('the picture on the canvas, overlays off at 1x, equals the native build\'s PNG', async () => {
    await page.selectOption('#zoom', '1');
    for (const id of ['#ov-kinds', '#ov-vectors', '#ov-quant', '#ov-bits', '#ov-grid']) await page.uncheck(id);
    for (const [stream, pictures] of [[made.streams['odd-17x33-v0'], [0, 1, 2, 3, 4, 5]],
      [join(root, 'samples/pan-352x288.qvv'), [5]]]) {
      const pngs = join(made.dir, 'png');
      rmSync(pngs, { recursive: true, force: true });
      execFileSync(join(nativeBuild, 'tools/quenver-dec'), [stream, '-o', `${pngs}/`], { stdio: 'ignore' });
      await openFile(stream);
      for (const p of pictures) {
        await page.evaluate((i) => window.quenverInspector.goTo(i), p);
        await waitShown(p);
        const png = readFileSync(join(pngs, `frame-${String(p).padStart(4, '0')}.png`)).toString('base64');
        // Chromium decodes the PNG (untagged, so no colour conversion); the samples that differ.
        const differing = await page.evaluate(async (b64) => {
          const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
          const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
          scratch.drawImage(bitmap, 0, 0);
          const want = scratch.getImageData(0, 0, bitmap.width, bitmap.height).data;
          const canvas = document.getElementById('picture');
          const v = window.quenverInspector.view;
          if (v.zoom !== 1 || v.x !== 0 || v.y !== 0 || canvas.width < bitmap.width || canvas.height < bitmap.height) return -1;
          const got = canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
          let count = 0;
          for (let i = 0; i < want.length; ++i) if (want[i] !== got[i]) ++count;
          return count;
        }, png);
        assert.equal(differing, 0, `${stream} picture ${p}`);
      }
    }
  });

  test('stepping, jumping and the timeline by keyboard and mouse', async () => {
    await page.selectOption('#sample', '');
    await openFile(join(root, 'samples/pan-352x288.qvv'));
    await waitShown(0);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    const records = await page.evaluate(() => window.quenverInspector.stream.records);
    const keys = [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowLeft', 1], ['PageDown', 11], ['End', 29],
      ['PageUp', 19], ['Home', 0], ['k', 10], ['k', 20]];
    for (const [key, want] of keys) {
      await page.keyboard.press(key);
      const shown = await waitShown(want);
      assert.equal(shown.md5, records[want].md5, `${key} -> ${want}`);
    }
    // A jump decodes from the key picture before it, to the picture the scan decoded.
    await page.fill('#jump', '17');
    await page.press('#jump', 'Enter');
    let shown = await waitShown(17);
    assert.equal(shown.decoded, 17 - 10 + 1);
    assert.equal(shown.md5, records[17].md5);
    await page.click('#next');
    shown = await waitShown(18);
    assert.equal(shown.decoded, 1);
    await page.click('#prev');
    await waitShown(17);
    await page.click('#last');
    await waitShown(29);
    await page.click('#first');
    await waitShown(0);
    // One bar per picture across the timeline's width.
    const box = await page.locator('#timeline').boundingBox();
    await page.mouse.click(box.x + (box.width * 23.5) / 30, box.y + box.height - 3);
    shown = await waitShown(23);
    assert.equal(shown.md5, records[23].md5);
    assert.equal(await page.getAttribute('#timeline', 'aria-valuenow'), '23');
    await page.focus('#timeline');
    await page.keyboard.press('ArrowRight');
    await waitShown(24);
    // Play runs on to the end and stops there; Space pauses.
    await page.selectOption('#rate', '0');
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Home');
    await waitShown(0);
    await page.keyboard.press(' ');
    await page.waitForFunction(() => window.quenverInspector.shown?.index >= 3);
    await page.keyboard.press(' ');
    const stopped = await page.evaluate(() => window.quenverInspector.playing);
    assert.equal(stopped, false);
    await page.click('#play');
    await page.waitForFunction(() => window.quenverInspector.shown?.index === 29 && !window.quenverInspector.playing);
    await page.selectOption('#rate', '30');
    // A step asked for while the next stream opens reaches the worker after the open, for the
    // stream before; the next stream is still shown and answers keys.
    const next = await page.evaluate(async () => {
      const bytes = await (await fetch('samples/pan-176x144-v1.qvv')).arrayBuffer();
      const id = window.quenverInspector.stream.id;
      window.quenverInspector.open('next.qvv', bytes);
      window.quenverInspector.goTo(3);
      return id + 1;
    });
    await page.waitForFunction((id) => window.quenverInspector.stream.id === id, next);
    await waitShown(0);
    await page.keyboard.press('ArrowRight');
    await waitShown(1);
  });

  test('overlay shows the kinds and vectors the encoder chose', async () => {
    await openFile(fixture.stream);
    await page.selectOption('#zoom', '2');
    for (let p = 0; p < fixture.decisions.length; ++p) {
      await page.evaluate((i) => window.quenverInspector.goTo(i), p);
      const shown = await waitShown(p);
      const want = fixture.decisions[p];
      assert.equal(shown.info.valid, 1);
      assert.equal(shown.info.pictureType, want.type);
      for (let m = p % 5; m < want.macroblocks.length; m += 5) {
        const [kind, quantizer, cbp, ...rest] = want.macroblocks[m];
        const got = shown.info.macroblocks[m];
        assert.deepEqual([got.kind, got.quantizer, got.cbp, ...got.mv.flat(), got.bits], [kind, quantizer, cbp, ...rest],
          `picture ${p} macroblock ${m}`);
      }
    }
    // Hovering a macroblock shows its kind and vectors in the panel.
    const p = 2;
    await page.evaluate((i) => window.quenverInspector.goTo(i), p);
    await waitShown(p);
    const mbs = fixture.decisions[p].macroblocks;
    const m = mbs.findIndex((d) => d[0] === 3);
    assert.ok(m >= 0, 'the fixture has a four-vector macroblock');
    const canvas = await page.locator('#picture').boundingBox();
    const mbWidth = fixture.decisions[p].mbWidth;
    const zoom = 2;
    await page.mouse.move(canvas.x + ((m % mbWidth) * 16 + 8) * zoom, canvas.y + (Math.floor(m / mbWidth) * 16 + 8) * zoom);
    const panel = await page.textContent('#mb-panel');
    assert.match(panel, /4 vectors/);
    // By keyboard: Shift and the arrows walk the macroblocks and stop at the edge; the
    // arrows alone still step pictures after a click on the picture, and after Escape.
    await page.mouse.click(canvas.x + 8 * zoom, canvas.y + 8 * zoom);
    assert.match(await page.textContent('#mb-panel'), /^macroblock0 .*selected/);
    for (const [key, want] of [['ArrowDown', mbWidth], ['ArrowRight', mbWidth + 1], ['ArrowUp', 1], ['ArrowLeft', 0],
      ['ArrowLeft', 0], ['ArrowUp', 0]]) {
      await page.keyboard.press(`Shift+${key}`);
      assert.match(await page.textContent('#mb-panel'), new RegExp(`^macroblock${want} .*selected`), `${key} -> ${want}`);
    }
    assert.equal(await page.evaluate(() => window.quenverInspector.index), p);
    await page.keyboard.press('ArrowRight');
    await waitShown(p + 1);
    await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowLeft');
    await waitShown(p);
    assert.equal(await page.evaluate(() => window.quenverInspector.view.selected), -1);
    const vectorText = [0, 1, 2, 3].map((b) => `(${mbs[m][3 + 2 * b] / 2}, ${mbs[m][4 + 2 * b] / 2})`).join(' ');
    assert.ok(panel.includes(vectorText), `${panel} has ${vectorText}`);
    assert.ok(panel.includes(`quantiser${mbs[m][1]}`), panel);
  });

  test('overlay pixels: kinds tint their macroblocks, vectors are drawn where they point', async () => {
    const p = 3; // an inter picture with long vectors
    const zoom = 4;
    await page.selectOption('#zoom', String(zoom));
    for (const id of ['#ov-kinds', '#ov-vectors', '#ov-quant', '#ov-bits', '#ov-grid']) await page.uncheck(id);
    await page.evaluate((i) => window.quenverInspector.goTo(i), p);
    await waitShown(p);
    await page.mouse.move(0, 0);
    // The whole picture is in view at 4x in a taller window.
    await page.setViewportSize({ width: 1280, height: 1000 });
    await page.evaluate(() => window.quenverInspector.setZoom(4, [0, 0]));
    // The canvas's pixels at the given points of the picture at 4x, read in the page.
    const pixels = async (points) => page.evaluate((pts) => {
      const c = document.getElementById('picture');
      const v = window.quenverInspector.view;
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      return pts.map(([px, py]) => {
        const x = Math.round(px - v.x * 4);
        const y = Math.round(py - v.y * 4);
        return Array.from(data.slice((y * c.width + x) * 4, (y * c.width + x) * 4 + 3));
      });
    }, points);
    const { mbWidth, macroblocks } = fixture.decisions[p];
    const sampled = macroblocks.map((d, m) => m).filter((m) => m % 3 === 0);
    const points = sampled.map((m) => [((m % mbWidth) * 16 + 5) * zoom, (Math.floor(m / mbWidth) * 16 + 5) * zoom]);
    const plain = await pixels(points);
    await page.check('#ov-kinds');
    const tinted = await pixels(points);
    const kindsSeen = new Set();
    sampled.forEach((m, i) => {
      const [r, g, b, a] = KIND_TINTS[macroblocks[m][0]];
      const want = plain[i].map((v, c) => v * (1 - a) + [r, g, b][c] * a);
      assert.ok(tinted[i].every((v, c) => Math.abs(v - want[c]) <= 3), `macroblock ${m}: ${tinted[i]} vs ${want}`);
      kindsSeen.add(macroblocks[m][0]);
    });
    assert.ok(kindsSeen.size >= 3);
    await page.uncheck('#ov-kinds');
    await page.check('#ov-vectors');
    // Halfway along each longer one-vector arrow from its macroblock's centre, the arrow's
    // yellow (in the 3x3 pixels around the point: the line is anti-aliased).
    const arrowed = macroblocks.map((d, m) => m).filter((m) => [1, 2].includes(macroblocks[m][0]) &&
      Math.hypot(macroblocks[m][3], macroblocks[m][4]) >= 8);
    const around = [];
    for (const m of arrowed) {
      const d = macroblocks[m];
      const x = Math.round(((m % mbWidth) * 16 + 8 + d[3] / 4) * zoom);
      const y = Math.round((Math.floor(m / mbWidth) * 16 + 8 + d[4] / 4) * zoom);
      for (let dy = -1; dy <= 1; ++dy) for (let dx = -1; dx <= 1; ++dx) around.push([x + dx, y + dy]);
    }
    const arrows = await pixels(around);
    let checked = 0;
    arrowed.forEach((m, i) => {
      const nine = arrows.slice(i * 9, i * 9 + 9);
      const yellow = nine.some(([r, g, b]) => r > 150 && g > 0.8 * r && g < r && b < 0.4 * r);
      assert.ok(yellow, `macroblock ${m} vector (${macroblocks[m][3]}, ${macroblocks[m][4]}): pixels ${nine.join(' ')}`);
      ++checked;
    });
    assert.ok(checked > 10, `${checked} vectors checked`);
    await page.setViewportSize({ width: 1280, height: 720 });
  });

  test('concealment: a failed picture shown concealed, with where decoding stopped, as the native build', async () => {
    const damaged = made.streams['damaged'];
    await openFile(damaged);
    // Each change decodes the open stream again.
    const change = async (act) => {
      const before = await page.evaluate(() => window.quenverInspector.stream.id);
      await act();
      await page.waitForFunction((id) => Number(document.body.dataset.scanned) > id, before);
    };
    await change(() => page.check('#pb-conceal'));
    const lines = await page.evaluate(() => window.quenverInspector.stream.records.map((r) => (r.result !== 0 && !r.concealed
      ? `${r.index} failed ${r.result}`
      : `${r.index} ${['intra', 'inter', 'disposable', 'empty'][r.type]} ${r.width}x${r.height} ${r.md5}` +
        (r.concealed ? ` concealed ${r.concealed}` : ''))));
    assert.deepEqual(lines, nativeFrameMd5(damaged, ['--conceal']));
    const records = await page.evaluate(() => window.quenverInspector.stream.records);
    const concealed = records.find((r) => r.concealed > 0);
    assert.ok(concealed, 'a picture of the damaged stream is concealed');
    await page.evaluate((i) => window.quenverInspector.goTo(i), concealed.index);
    const shown = await waitShown(concealed.index);
    assert.equal(shown.md5, concealed.md5);
    assert.match(await page.textContent('#picture-panel'),
      new RegExp(`concealed${concealed.concealed} macroblocks, from macroblock ${concealed.stopMacroblock} \\(bit \\d+\\)`));
    await change(() => page.uncheck('#pb-conceal'));
    assert.deepEqual(await pageLines(), nativeFrameMd5(damaged));
  });

  test('damaged and foreign files give their messages and the page stays usable', async () => {
    await openFile(made.streams['damaged']);
    assert.deepEqual(await pageLines(), nativeFrameMd5(made.streams['damaged']));
    assert.match(await page.textContent('#message'), /pictures failed to decode/);
    // Jumping backwards over the failures and the size change, each picture is shown as the
    // whole-stream decode saw it.
    const records = await page.evaluate(() => window.quenverInspector.stream.records);
    for (let p = records.length - 1; p >= 0; --p) {
      await page.evaluate((i) => window.quenverInspector.goTo(i), p);
      const shown = await waitShown(p);
      assert.deepEqual([shown.result, shown.md5], [records[p].result, records[p].md5], `picture ${p}`);
    }
    await page.evaluate(() => window.quenverInspector.goTo(2));
    await waitShown(2);
    assert.match(await page.textContent('#picture-panel'), /result12 — /);

    await page.setInputFiles('#file', join(root, 'README.md'));
    await page.waitForFunction(() => /not a Quenver stream/.test(document.getElementById('message').textContent));
    assert.equal(await page.isVisible('#message'), true);
    // The stream opened before is still there and answers.
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('End');
    await waitShown(13);

    // Dropped on the page rather than picked.
    const before = await page.evaluate(() => window.quenverInspector.stream.id);
    const bytes = [...readFileSync(made.streams['cut-record'])];
    const drop = await page.evaluateHandle((b) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(b)], 'cut-record.qvv'));
      return dt;
    }, bytes);
    await page.dispatchEvent('body', 'dragenter', { dataTransfer: drop });
    assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), true);
    await page.dispatchEvent('body', 'drop', { dataTransfer: drop });
    await page.waitForFunction((id) => Number(document.body.dataset.scanned) > id, before);
    assert.match(await page.textContent('#message'), /is damaged: file ends inside a frame record/);
    assert.equal((await pageLines()).length, 3);
  });

  test('jumps show each picture as the whole-stream decode did, whatever was shown before', async () => {
    for (const [name, order] of [['empty-pictures', [9, 8, 6, 5, 4, 3, 0, 5, 6, 7]], ['inter-first', [0, 0, 4, 0, 2, 1]]]) {
      await openFile(made.streams[name]);
      assert.deepEqual(await pageLines(), nativeFrameMd5(made.streams[name]), name);
      const records = await page.evaluate(() => window.quenverInspector.stream.records);
      for (const p of order) {
        await page.evaluate((i) => window.quenverInspector.goTo(i), p);
        const shown = await waitShown(p);
        assert.equal(shown.md5, records[p].md5, `${name}: picture ${p} after ${order.slice(0, order.indexOf(p))}`);
        // The start is chosen right the first time: never more than the pictures up to it.
        assert.ok(shown.decoded <= p + 1, `${name}: picture ${p} took ${shown.decoded} decodes`);
      }
    }
  });

  test('a long stream: more pictures than the timeline has pixels, one of them failed', async () => {
    const n = 200000;
    const failedAt = 150000;
    const [intra, ...inter] = framesOf(made.streams['tiny-1x1']);
    const frames = Array.from({ length: n }, (_, i) =>
      i === failedAt ? Uint8Array.from([1, 2, 3]) : i % 10 === 0 ? intra : inter[i % inter.length]);
    const path = join(made.dir, 'long.qvv');
    writeQvv(path, frames);
    const errorsBefore = consoleErrors.length;
    await openFile(path);
    assert.deepEqual(consoleErrors.slice(errorsBefore), []);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('End');
    const records = await page.evaluate(() => window.quenverInspector.stream.records.length);
    assert.equal(records, n);
    assert.equal((await waitShown(n - 1)).result, 0);
    // The failed picture's column carries the failed mark at the top of the timeline.
    const top = await page.evaluate(([i, count]) => {
      const c = document.getElementById('timeline');
      const columns = Math.min(count, c.width);
      const x = Math.floor((Math.floor((i * columns) / count) + 0.5) * (c.width / columns));
      return Array.from(c.getContext('2d').getImageData(x, 1, 1, 1).data.slice(0, 3));
    }, [failedAt, n]);
    assert.deepEqual(top, [0xff, 0x2d, 0x55]);
  });

  test('the address reopens the same view', async () => {
    const before = await page.evaluate(() => window.quenverInspector.stream?.id ?? 0);
    await page.selectOption('#sample', 'samples/pan-352x288.qvv');
    await page.waitForFunction((id) => Number(document.body.dataset.scanned) > id, before);
    await page.evaluate(() => window.quenverInspector.goTo(7));
    await waitShown(7);
    for (const id of ['#ov-kinds', '#ov-vectors', '#ov-quant', '#ov-bits', '#ov-grid', '#ov-coded']) await page.uncheck(id);
    for (const id of ['#ov-kinds', '#ov-coded']) await page.check(id);
    await page.selectOption('#plane', 'u');
    await page.selectOption('#zoom', '1');
    // Wheel zoom about the pointer, a drag to pan, a click to select.
    const box = await page.locator('#picture').boundingBox();
    await page.mouse.move(box.x + 40, box.y + 150);
    const under = await page.evaluate(() => window.quenverInspector.view);
    await page.mouse.wheel(0, -500);
    await page.waitForFunction(() => window.quenverInspector.view.zoom > 3);
    const zoomed = await page.evaluate(() => window.quenverInspector.view);
    assert.ok(Math.abs(zoomed.x + 40 / zoomed.zoom - (under.x + 40 / under.zoom)) < 0.5 &&
      Math.abs(zoomed.y + 150 / zoomed.zoom - (under.y + 150 / under.zoom)) < 0.5, `the point under the pointer stays: ${JSON.stringify([under, zoomed])}`);
    await page.mouse.down();
    await page.mouse.move(box.x - 10, box.y + 100, { steps: 4 });
    await page.mouse.up();
    const panned = await page.evaluate(() => window.quenverInspector.view);
    assert.ok(Math.abs(panned.x - zoomed.x - 50 / zoomed.zoom) < 0.5 && Math.abs(panned.y - zoomed.y - 50 / zoomed.zoom) < 0.5,
      `${JSON.stringify(zoomed)} -> ${JSON.stringify(panned)}`);
    await page.mouse.click(box.x + 300, box.y + 200);
    const view = await page.evaluate(() => window.quenverInspector.view);
    assert.ok(view.selected >= 0);
    const pixels = () => page.evaluate(() => {
      const c = document.getElementById('picture');
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.filter((v, i) => i % 97 === 0));
    });
    const want = await pixels();
    const second = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    try {
      await second.goto(page.url());
      await second.waitForFunction(() => window.quenverInspector?.shown?.index === 7);
      assert.deepEqual(await second.evaluate(() => window.quenverInspector.view), view);
      assert.deepEqual(await second.evaluate(() => ['ov-kinds', 'ov-vectors', 'ov-coded'].map((id) => document.getElementById(id).checked)),
        [true, false, true]);
      assert.match(await second.textContent('#mb-panel'), new RegExp(`^macroblock${view.selected} .*selected`));
      const got = await second.evaluate(() => {
        const c = document.getElementById('picture');
        return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.filter((v, i) => i % 97 === 0));
      });
      assert.ok(got.length === want.length && got.every((v, i) => v === want[i]), 'the same pixels');
    } finally {
      await second.close();
    }
    await page.selectOption('#plane', 'all');
    await page.uncheck('#ov-coded');
  });

  test('zoom 8x at 4096 wide draws the picture\'s samples', async () => {
    const stream = made.streams['wide-4096x32'];
    const pngs = join(made.dir, 'png-wide');
    execFileSync(join(nativeBuild, 'tools/quenver-dec'), [stream, '-o', `${pngs}/`], { stdio: 'ignore' });
    for (const id of ['#ov-kinds', '#ov-vectors', '#ov-quant', '#ov-bits', '#ov-grid', '#ov-coded']) await page.uncheck(id);
    await page.selectOption('#plane', 'all');
    await openFile(stream);
    await page.evaluate(() => window.quenverInspector.goTo(1));
    await waitShown(1);
    await page.selectOption('#zoom', '8');
    for (const x of [0, 2000, 4096]) {
      await page.evaluate((at) => window.quenverInspector.panTo(at, 0), x);
      const png = readFileSync(join(pngs, 'frame-0001.png')).toString('base64');
      const { checked, differing, view, first } = await page.evaluate(async (b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
        scratch.drawImage(bitmap, 0, 0);
        const want = scratch.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const c = document.getElementById('picture');
        const got = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const v = window.quenverInspector.view;
        let checked = 0;
        let differing = 0;
        // The centre of each sample's 8 x 8 square.
        for (let sy = 0; sy < bitmap.height && (sy - v.y) * 8 < c.height; ++sy) {
          for (let sx = Math.ceil(v.x); sx < bitmap.width && (sx - v.x) * 8 < c.width; ++sx) {
            const cx = Math.floor((sx - v.x) * 8 + 4);
            const cy = Math.floor((sy - v.y) * 8 + 4);
            if (cx >= c.width || cy >= c.height) continue;
            const o = (cy * c.width + cx) * 4;
            const w = (sy * bitmap.width + sx) * 4;
            ++checked;
            if (got[o] !== want[w] || got[o + 1] !== want[w + 1] || got[o + 2] !== want[w + 2]) ++differing;
          }
        }
        return { checked, differing, view: v, first: differing ? [...got.slice(4 * (4 * c.width + 4), 4 * (4 * c.width + 4) + 4), ...want.slice(0, 4)] : null };
      }, png);
      assert.ok(checked > 1000, `${checked} samples in view at x ${view.x}`);
      assert.equal(differing, 0, `at x ${view.x} of ${checked}: ${JSON.stringify(first)} ${JSON.stringify(view)}`);
    }
  });

  test('compare: a second stream beside the first, its difference and per-picture PSNR', async () => {
    const [a, b] = [made.streams['qcif-q31'], made.streams['qcif-q4']];
    // The expected values from the module in node, the sums taken here.
    const quenver = await loadQuenver(readFileSync(join(root, 'inspector/quenver.wasm')));
    const planesOf = (stream) => {
      const session = quenver.openSession();
      const out = framesOf(stream).map((f) => {
        const p = session.decode(f);
        return { ...p, i420: p.i420?.slice() };
      });
      session.close();
      return out;
    };
    const pa = planesOf(a);
    const pb = planesOf(b);
    await openFile(a);
    await page.setInputFiles('#compare-file', b);
    await page.waitForFunction(() => window.quenverInspector.compare?.done);
    const records = await page.evaluate(() => window.quenverInspector.compare.records);
    for (let i = 0; i < pa.length; ++i) {
      const n = pa[i].width * pa[i].height;
      let sse = 0;
      for (let k = 0; k < n; ++k) sse += (pa[i].i420[k] - pb[i].i420[k]) ** 2;
      const y = 10 * Math.log10((255 * 255 * n) / sse);
      assert.ok(Math.abs(records[i].psnr.y - y) < 1e-9, `picture ${i}: ${records[i].psnr.y} vs ${y}`);
      assert.ok(records[i].psnr.all > 20 && records[i].psnr.all < 60);
    }
    // The difference of the Y planes at 1x: 128 + 4 (first - second), clamped.
    await page.selectOption('#zoom', '1');
    await page.selectOption('#mode', 'diff');
    await page.selectOption('#plane', 'y');
    await page.evaluate(() => window.quenverInspector.goTo(2));
    await waitShown(2);
    const got = await page.evaluate(() => {
      const c = document.getElementById('picture');
      return Array.from(c.getContext('2d').getImageData(0, 0, 176, 144).data.filter((v, i) => i % 4 === 0));
    });
    const want = Array.from({ length: 176 * 144 }, (_, k) => Math.min(255, Math.max(0, 128 + 4 * (pa[2].i420[k] - pb[2].i420[k]))));
    assert.deepEqual(got, want);
    assert.match(await page.textContent('#picture-panel'), /PSNR\d+\.\d+ dB \(Y \d+\.\d+ dB/);
    // Side by side: the compared picture in the right half.
    await page.selectOption('#mode', 'side');
    await page.selectOption('#plane', 'all');
    assert.equal(await page.evaluate(() => window.quenverInspector.shown.b.md5), records[2].md5);
    await page.click('#compare-close');
    assert.equal(await page.evaluate(() => window.quenverInspector.compare), null);
    assert.equal(await page.evaluate(() => window.quenverInspector.view.mode), 'a');
  });

  test('compare with itself deblocked: the compared pictures are quenver-dec --deblock on\'s, the address keeps it', async () => {
    const stream = made.streams['qcif-q31'];
    await openFile(stream);
    await page.click('#compare-deblocked');
    await page.waitForFunction(() => window.quenverInspector.compare?.done);
    const md5s = await page.evaluate(() => window.quenverInspector.compare.records.map((r) => r.md5));
    const want = nativeFrameMd5(stream, ['--deblock', 'on']).map((l) => l.split(' ')[3]);
    assert.deepEqual(md5s, want);
    assert.notDeepEqual(md5s, nativeFrameMd5(stream).map((l) => l.split(' ')[3]), 'the filter changed something');
    assert.match(page.url(), /compare=%3Adeblocked/);
    await page.click('#compare-close');
  });

  test('export: the view as PNG, picture and macroblock records as CSV and JSON', async () => {
    await openFile(fixture.stream);
    const p = 2;
    await page.evaluate((i) => window.quenverInspector.goTo(i), p);
    await waitShown(p);
    const save = async (what) => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-export="${what}"]`)]);
      return readFileSync(await download.path());
    };
    const records = await page.evaluate(() => window.quenverInspector.stream.records);
    const pictures = JSON.parse(await save('pictures.json')).pictures;
    assert.deepEqual(pictures.map((r) => [r.index, r.md5, r.bytes]), records.map((r) => [r.index, r.md5, r.bytes]));
    const csvLines = String(await save('pictures.csv')).trim().split('\n');
    assert.equal(csvLines.length, records.length + 1);
    const header = csvLines[0].split(',');
    assert.equal(csvLines[1 + p].split(',')[header.indexOf('md5')], records[p].md5);
    const want = fixture.decisions[p].macroblocks;
    const mbs = JSON.parse(await save('macroblocks.json')).macroblocks;
    assert.deepEqual(mbs.map((m) => [MB_KIND_NAMES.indexOf(m.kind), m.quantizer, m.cbp, ...m.mv.flat(), m.bits]), want);
    const mbLines = String(await save('macroblocks.csv')).trim().split('\n');
    assert.equal(mbLines.length, want.length + 1);
    const m = want.length - 1;
    assert.deepEqual(mbLines[1 + m].split(',').slice(5, 15).map(Number), want[m].slice(2));
    const png = await save('png');
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.readUInt32BE(16), await page.evaluate(() => document.getElementById('picture').width));
  });

  test('syntax accounting: bits by element add up and equal the encoder\'s; levels and views of a macroblock', async () => {
    await openFile(fixture.stream);
    const elements = ['mode', 'cbpy', 'dquant', 'vectors', 'y0', 'y1', 'y2', 'y3', 'cb', 'cr'];
    for (let p = 0; p < fixture.decisions.length; ++p) {
      await page.evaluate((i) => window.quenverInspector.goTo(i), p);
      const shown = await waitShown(p);
      const want = fixture.decisions[p];
      assert.ok(shown.info.syntax.valid, `picture ${p}`);
      assert.equal(shown.info.syntax.headerBits, want.headerBits);
      let bits = shown.info.headerBits;
      const total = Object.fromEntries(elements.map((e) => [e, 0]));
      shown.info.macroblocks.forEach((m, i) => {
        assert.deepEqual(elements.map((e) => m.syntax[e]), want.syntax[i], `picture ${p} macroblock ${i}`);
        const sum = elements.reduce((t, e) => t + m.syntax[e], 0);
        assert.equal(sum, m.bits, `picture ${p} macroblock ${i}`);
        bits += sum;
        for (const e of elements) total[e] += m.syntax[e];
      });
      assert.equal(bits, shown.info.pictureBits);
      assert.deepEqual(elements.map((e) => shown.info.syntax.total[e]), elements.map((e) => total[e]));
    }
    assert.match(await page.textContent('#picture-panel'), /by element.*header \d+ · COD\+MCBPC \d+/);
    // An intra macroblock of an inter picture (the noisy bottom row) and a coded inter one, seen
    // in Y at 1x: their levels are the encoder's, the reconstruction is the picture, and an
    // intra one's residual, clipped, is its reconstruction.
    await page.selectOption('#plane', 'y');
    await page.selectOption('#zoom', '1');
    for (const kinds of [[4, 5], [1, 2, 3]]) {
      const p = fixture.decisions.findIndex((d, i) => i > 0 && d.type !== 0 && d.macroblocks.some((m) => kinds.includes(m[0]) && m[2] !== 0));
      const want = fixture.decisions[p];
      const mb = want.macroblocks.findIndex((m) => kinds.includes(m[0]) && m[2] !== 0);
      await page.evaluate((i) => window.quenverInspector.goTo(i), p);
      await waitShown(p);
      await page.evaluate(() => window.quenverInspector.panTo(0, 0));
      const box = await page.locator('#picture').boundingBox();
      const [mx, my] = [mb % want.mbWidth, Math.floor(mb / want.mbWidth)];
      await page.mouse.click(box.x + mx * 16 + 8, box.y + my * 16 + 8);
      await page.waitForFunction((key) => document.body.dataset.detail === key, `${p}/${mb}`);
      const d = await page.evaluate(() => window.quenverInspector.detail);
      assert.deepEqual(d.levels, want.levels[mb], `picture ${p} macroblock ${mb}`);
      const first = [0, 1, 2, 3, 4, 5].find((b) => want.macroblocks[mb][2] & (32 >> b));
      const cells = await page.$$eval('#levels td', (tds) => tds.map((td) => Number(td.textContent)));
      assert.deepEqual(cells, want.levels[mb].slice(first * 64, first * 64 + 64), 'the grid shows the first coded block');
      const canvas = await page.evaluate(([x0, y0]) => {
        const c = document.getElementById('picture');
        return Array.from(c.getContext('2d').getImageData(x0, y0, 16, 16).data.filter((v, i) => i % 4 === 0));
      }, [mx * 16, my * 16]);
      assert.deepEqual(d.reconstruction.slice(0, 256), canvas);
      if (kinds[0] === 4) assert.deepEqual(d.residual.map((v) => Math.max(0, Math.min(255, v))), d.reconstruction);
      assert.equal(await page.locator('#block-panel').isVisible(), true);
    }
    await page.selectOption('#plane', 'all');
  });

  test('screenshot with overlays on, at 1280x720, no console errors', async () => {
    await openFile(join(root, 'samples/pan-352x288.qvv'));
    await page.selectOption('#zoom', '2');
    for (const id of ['#ov-kinds', '#ov-vectors', '#ov-grid']) await page.check(id);
    await page.uncheck('#ov-quant');
    await page.uncheck('#ov-bits');
    await page.evaluate(() => window.quenverInspector.goTo(5));
    await waitShown(5);
    const canvas = await page.locator('#picture').boundingBox();
    await page.mouse.click(canvas.x + 16 * 2 * 9 + 8, canvas.y + 16 * 2 * 5 + 8);
    assert.match(await page.textContent('#mb-panel'), /selected/);
    const [width, height] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
    assert.ok(width <= 1280 && height <= 720, `page is ${width}x${height} pixels`);
    mkdirSync(join(root, 'build'), { recursive: true });
    await page.screenshot({ path: join(root, 'build/inspector-screenshot.png') });
    assert.deepEqual(consoleErrors, []);
  });
});
