// The page in headless Chromium for the page's tests and the speed measurements: the tree served
// by inspector/serve.py on a free port, Chromium driven by playwright-core.
import { spawn, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { root } from './streams.mjs';

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// { server, address, browser, close() }.
export async function startBrowser() {
  const server = spawn('python3', [join(root, 'inspector/serve.py'), '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    server.stdout.once('data', (d) => resolve(String(d).trim()));
    server.once('exit', (code) => reject(new Error(`serve.py exited ${code}`)));
  });
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return {
    server,
    address,
    browser,
    async close() {
      await browser.close();
      server.kill();
    },
  };
}
