// Browser smoke test: serves the browser build with scripts/serve-web, opens it
// in Debian's chromium through playwright-core, and checks that the game prints
// its banner to the console and keeps drawing frames on its background colour.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/smoke.test.mjs
//
// Exits 77 (ctest: skipped) when TELLAVO_WEB_DIR holds no build.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const webDir = resolve(process.env.TELLAVO_WEB_DIR || join(repo, 'build', 'web', 'web'));
const chromiumPath = process.env.TELLAVO_CHROMIUM || '/usr/bin/chromium';

const RULE = '='.repeat(60);
const BANNER = [RULE, 'Tellavo', '숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.', RULE, '현재 플랫폼: emscripten'];
const BACKGROUND = [245, 248, 252];

if (!existsSync(join(webDir, 'tellavo.js')) || !existsSync(join(webDir, 'index.html'))) {
  console.log(`browser_smoke: no browser build in ${webDir}; build it with\n` +
    '  emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release && cmake --build build/web');
  process.exit(77);
}

// Rejects after ms with a message, so no step can hang the test.
function within(ms, what, promise) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Starts scripts/serve-web on a free loopback port; resolves to { url, server }.
function startServer() {
  const server = spawn('python3', [join(repo, 'scripts', 'serve-web'), webDir, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  server.stderr.on('data', (chunk) => { stderr += chunk; });
  const ready = new Promise((resolveReady, reject) => {
    let stdout = '';
    server.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = /^Tellavo is served at (http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(stdout);
      if (match) resolveReady(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`serve-web exited (${code}): ${stderr}`)));
    server.on('error', reject);
  });
  return { server, ready, stderr: () => stderr };
}

async function stopServer(server) {
  if (!server || server.exitCode !== null || server.signalCode !== null) return;
  const exited = new Promise((r) => server.once('exit', r));
  server.kill('SIGTERM');
  try {
    await within(3000, 'serve-web to stop', exited);
  } catch {
    server.kill('SIGKILL');
  }
}

async function closeBrowser(browser) {
  if (!browser) return;
  try {
    await within(5000, 'chromium to close', browser.close());
  } catch {
    // playwright-core launched it; its process is ours to end.
    browser.process?.()?.kill('SIGKILL');
  }
}

// The RGBA pixels of a PNG (8-bit RGB or RGBA, as chromium's screenshots are).
function decodePng(png) {
  assert.equal(png.toString('latin1', 1, 4), 'PNG', 'screenshot is not a PNG');
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8, 'PNG bit depth');
      assert.equal(data[12], 0, 'PNG interlace');
      channels = { 2: 3, 6: 4 }[data[9]];
      assert.ok(channels, `PNG colour type ${data[9]}`);
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 4; k++) {
        pixels[(y * width + x) * 4 + k] = k < channels ? line[x * channels + k] : 255;
      }
    }
    previous = line;
  }
  return { width, height, pixels };
}

test('the browser build starts, prints its banner and draws frames', { timeout: 90_000 }, async (t) => {
  let server;
  let browser;
  try {
    const started = startServer();
    server = started.server;
    const url = await within(10_000, 'serve-web to listen', started.ready);

    browser = await within(30_000, 'chromium to start', chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    }));
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });

    const logs = [];
    const problems = [];
    page.on('console', (message) => {
      const text = message.text();
      if (message.type() === 'log') logs.push(text);
      else if (message.type() === 'error') {
        t.diagnostic(`console.error: ${text}`);
        if (/Content Security Policy|Refused to/i.test(text)) problems.push(`CSP: ${text}`);
      }
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('response', (response) => {
      if (response.status() >= 400) problems.push(`HTTP ${response.status()} for ${response.url()}`);
    });
    page.on('requestfailed', (request) => {
      problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
    });

    // Counts the frames the game asks for, before any of the page's scripts run.
    await page.addInitScript(() => {
      window.__tellavoFrames = 0;
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => request((time) => {
        window.__tellavoFrames += 1;
        callback(time);
      });
    });

    await within(20_000, 'the page to load', page.goto(url, { waitUntil: 'load' }));

    // The banner: five lines, in order, exactly.
    const bannerAt = () => {
      const start = logs.indexOf(RULE);
      return start >= 0 && logs.length >= start + BANNER.length ? start : -1;
    };
    const deadline = Date.now() + 20_000;
    while (bannerAt() < 0 && problems.length === 0 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(problems, [], 'the page loads without errors');
    const start = bannerAt();
    assert.ok(start >= 0, `the banner is printed; the console had:\n${logs.join('\n')}`);
    assert.deepEqual(logs.slice(start, start + BANNER.length), BANNER, 'the banner lines');

    // Frames keep coming.
    const frames = () => page.evaluate(() => window.__tellavoFrames);
    const before = await frames();
    await new Promise((r) => setTimeout(r, 1000));
    const after = await frames();
    t.diagnostic(`${after - before} frames in 1 s`);
    assert.ok(after - before >= 10, `frames run: ${after - before} in 1 s`);

    // And they are drawn: the canvas shows the game's background colour.
    const canvas = page.locator('#canvas');
    const box = await canvas.boundingBox();
    assert.ok(box && box.width >= 100 && box.height >= 100, `the canvas has a size: ${JSON.stringify(box)}`);
    // Whatever shows through a canvas left transparent must not pass for the game.
    await page.evaluate(() => {
      for (const element of [document.documentElement, document.body, document.getElementById('canvas').parentElement]) {
        element.style.background = 'rgb(255, 0, 255)';
      }
    });
    const shot = decodePng(await within(10_000, 'a screenshot', canvas.screenshot()));
    let background = 0;
    for (let i = 0; i < shot.pixels.length; i += 4) {
      if (Math.abs(shot.pixels[i] - BACKGROUND[0]) <= 1 && Math.abs(shot.pixels[i + 1] - BACKGROUND[1]) <= 1 &&
          Math.abs(shot.pixels[i + 2] - BACKGROUND[2]) <= 1) background += 1;
    }
    const share = background / (shot.width * shot.height);
    t.diagnostic(`canvas ${shot.width}x${shot.height}, ${(share * 100).toFixed(1)}% background`);
    assert.ok(share >= 0.2, `the canvas is drawn on rgb(${BACKGROUND}): only ${(share * 100).toFixed(1)}% is`);

    assert.deepEqual(problems, [], 'no errors while running');
  } finally {
    await closeBrowser(browser);
    await stopServer(server);
  }
});
