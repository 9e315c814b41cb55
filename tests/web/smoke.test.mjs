// Browser smoke test: serves the browser build with scripts/serve-web, opens it
// in Debian's chromium through playwright-core, and checks that the game prints
// its banner to the console and keeps drawing frames on its background colour.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/smoke.test.mjs
//
// Exits 77 (ctest: skipped) when TELLAVO_WEB_DIR holds no build.
import test from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { decodePng, skipWithoutBuild, startServer, stopServer, within } from './support.mjs';

const chromiumPath = process.env.TELLAVO_CHROMIUM || '/usr/bin/chromium';

const RULE = '='.repeat(60);
const BANNER = [RULE, 'Tellavo', '숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.', RULE, '현재 플랫폼: emscripten'];
const BACKGROUND = [245, 248, 252];

skipWithoutBuild('browser_smoke');

async function closeBrowser(browser) {
  if (!browser) return;
  try {
    await within(5000, 'chromium to close', browser.close());
  } catch {
    // playwright-core launched it; its process is ours to end.
    browser.process?.()?.kill('SIGKILL');
  }
}

test('the browser build starts, prints its banner and draws frames', { timeout: 90_000 }, async (t) => {
  let server;
  let browser;
  try {
    let url;
    ({ server, url } = await startServer());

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

    // And they are drawn: the canvas shows the game's background colour. The
    // start screen hides it, so a game is started first.
    await page.click('#start-button');
    await within(10_000, 'the game to show', page.locator('#frame:not(.under-menu)').waitFor());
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
    for (let y = 0; y < shot.height; y += 1) {
      for (let x = 0; x < shot.width; x += 1) {
        const pixel = shot.at(x, y);
        if (pixel.every((value, k) => Math.abs(value - BACKGROUND[k]) <= 1)) background += 1;
      }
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
