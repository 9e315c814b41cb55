// The game as an installed, offline web app in a real browser: after one visit
// it plays with no server at all; a first visit stays under its byte budget
// with brotli and a repeat visit asks the server for none of the game's files;
// a new version takes over at the next load and never in the middle of a game,
// and the session records outlive it; the page is installable; the loader
// shows the bytes as they arrive and says plainly when the browser lacks
// WebAssembly or storage.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/offline.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PYTHON, RIGHT, decodePng, openGame, parseCsv, repo, skipWithoutBuild, sleep, startBrowser, webDir } from './support.mjs';

skipWithoutBuild('browser_offline');

const FIRST_VISIT_BUDGET = 500 * 1024;
const NO_WEBASSEMBLY = '이 브라우저에서는 게임을 할 수 없습니다. 다른 브라우저로 열어 주세요.';
const NO_STORAGE = '이 브라우저에서는 기록이 저장되지 않습니다.';

async function waitUntil(what, test, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(50);
  }
}

const buildOf = (page) => page.evaluate(() =>
  JSON.parse(document.querySelector('meta[name="tellavo-build"]').getAttribute('content')));

// The page is controlled by the worker of its own version, whose cache is whole.
async function keptOffline(page) {
  const { version } = await buildOf(page);
  await waitUntil('the game to be kept offline', () => page.evaluate(async (wanted) => {
    const registration = await navigator.serviceWorker.getRegistration();
    return Boolean(navigator.serviceWorker.controller && registration?.active?.state === 'activated' &&
      (await caches.keys()).includes(`tellavo-${wanted}`));
  }, version));
  return version;
}

async function playAndStop(game) {
  await game.page.click('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  await game.page.keyboard.press('Escape');
  await game.menu();
}

describe('with no server after one visit', () => {
  let env;
  before(async () => { env = await startBrowser(); });
  after(async () => { await env?.close(); });

  test('the game loads, plays a question and keeps its record', { timeout: 90_000 }, async (t) => {
    const game = await openGame(env, t);
    try {
      await game.menu();
      await keptOffline(game.page);
      await env.stopServer();
      await game.context.setOffline(true);
      await game.reload();
      await game.menu();
      await playAndStop(game);
      const rows = parseCsv(await game.downloadLog());
      assert.deepEqual(rows.map((row) => [row.status, row.correct_actions]), [['stopped', '1']]);
      assert.deepEqual(game.problems, []);
    } finally {
      await game.close();
    }
  });
});

describe('transfer', () => {
  let env;
  before(async () => { env = await startBrowser({ server: { log: true } }); });
  after(async () => { await env?.close(); });

  test('a first visit stays under budget with brotli; a repeat visit fetches none of the game\'s files',
    { timeout: 90_000 }, async (t) => {
      const game = await openGame(env, t);
      try {
        await game.menu();
        // The bodies as the server sent them, up to the first payload and a poll more.
        const firstFrame = env.sent.slice();
        const gameFiles = firstFrame.filter((response) => /\/tellavo\.[0-9a-f]{10}\.(js|wasm)$/.test(response.path));
        assert.equal(gameFiles.length, 2, `the game's files went out: ${JSON.stringify(firstFrame)}`);
        for (const response of gameFiles) assert.equal(response.coding, 'br', response.path);
        const bytes = firstFrame.reduce((sum, response) => sum + response.bytes, 0);
        t.diagnostic(`first visit: ${bytes} bytes in ${firstFrame.length} responses before the first frame`);
        assert.ok(bytes <= FIRST_VISIT_BUDGET, `${bytes} bytes before the first frame`);

        await keptOffline(game.page);
        await sleep(500);
        const before = env.sent.length;
        await game.reload();
        await game.menu();
        await sleep(1000);
        const again = env.sent.slice(before).filter((response) => response.path !== '/sw.js');
        assert.deepEqual(again, [], 'the repeat visit asked the server for nothing but the worker\'s update');
      } finally {
        await game.close();
      }
    });
});

// The build's stage, from which scripts/web-dist makes a served folder.
const stage = join(webDir, '..', 'stage');

describe('a new version', () => {
  let env;
  let work;
  let served;
  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'tellavo-versions-'));
    served = join(work, 'web');
    cpSync(webDir, served, { recursive: true });
    env = await startBrowser({ server: { dir: served } });
  });
  after(async () => {
    await env?.close();
    rmSync(work, { recursive: true, force: true });
  });

  test('takes over at the next load, never mid-game, and the records stay', { timeout: 240_000, skip:
    !existsSync(join(stage, 'tellavo.js')) && `no stage beside ${webDir}` }, async (t) => {
    const game = await openGame(env, t);
    const page = game.page;
    try {
      await game.menu();
      const first = await keptOffline(page);
      await playAndStop(game);

      // The next version, written into the very folder the server serves.
      const nextStage = join(work, 'stage');
      cpSync(stage, nextStage, { recursive: true });
      writeFileSync(join(nextStage, 'page.css'), readFileSync(join(stage, 'page.css'), 'utf8') + '\n/* next */\n');
      execFileSync(PYTHON, [join(repo, 'scripts', 'web-dist'), nextStage, served]);

      // This load still runs the kept version and finds the new one, which is
      // fetched while a game is played.
      await game.reload();
      await game.menu();
      assert.equal((await buildOf(page)).version, first);
      await page.evaluate(() => { window.__sameDocument = true; });
      await page.click('#start-button');
      assert.equal(await game.playQuestion(), RIGHT);
      // Chromium can hold a fresh registration's first look for a new worker
      // back for about a minute.
      await waitUntil('the new version to be kept', () => page.evaluate(async (old) => {
        const keys = await caches.keys();
        return keys.length === 1 && keys[0] !== `tellavo-${old}`;
      }, first), 120_000);

      // The game in play is the old one and goes on; its answer counts.
      assert.equal(await game.playQuestion(), RIGHT);
      assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the page was not reloaded');
      assert.equal((await buildOf(page)).version, first);
      await page.keyboard.press('Escape');
      await game.menu();

      await game.reload();
      await game.menu();
      const next = (await buildOf(page)).version;
      assert.notEqual(next, first, 'the next load is the new version');
      const rows = parseCsv(await game.downloadLog());
      assert.deepEqual(rows.map((row) => [row.status, row.correct_actions]), [['stopped', '1'], ['stopped', '2']]);

      await keptOffline(page);
      await env.stopServer();
      await game.context.setOffline(true);
      await game.reload();
      await game.menu();
      assert.equal((await buildOf(page)).version, next, 'the new version is kept whole');
      assert.deepEqual(game.problems, []);
    } finally {
      await game.close();
    }
  });
});

describe('the page', () => {
  let env;
  before(async () => { env = await startBrowser(); });
  after(async () => { await env?.close(); });

  test('is installable, with a Korean short name and the palette\'s colours', { timeout: 60_000 }, async (t) => {
    const game = await openGame(env, t);
    try {
      await game.menu();
      await keptOffline(game.page);
      const cdp = await game.context.newCDPSession(game.page);
      const { errors, data } = await cdp.send('Page.getAppManifest');
      assert.deepEqual(errors, []);
      const manifest = JSON.parse(data);
      assert.equal(manifest.name, 'Tellavo');
      assert.match(manifest.short_name, /^[\uac00-\ud7a3 ]+$/, 'the short name is Korean');
      assert.equal(manifest.display, 'standalone');
      assert.equal(manifest.orientation, 'any');
      assert.deepEqual(manifest.icons.filter((icon) => icon.purpose === 'any').map((icon) => icon.sizes), ['192x192', '512x512']);
      // A home screen crops a maskable icon to its own shape: no corner of it may be see-through.
      const maskable = manifest.icons.find((icon) => icon.purpose === 'maskable');
      assert.equal(maskable?.sizes, '512x512');
      const png = decodePng(Buffer.from(await game.page.evaluate((src) => fetch(src).then((r) => r.arrayBuffer())
        .then((bytes) => [...new Uint8Array(bytes)]), maskable.src)));
      assert.deepEqual([png.width, png.height], [512, 512]);
      for (const [x, y] of [[0, 0], [511, 0], [0, 511], [511, 511]]) {
        assert.deepEqual(png.at(x, y), [222, 232, 248], `the ground at ${x}, ${y}`);
      }
      const themeColour = await game.page.locator('meta[name="theme-color"]').getAttribute('content');
      assert.equal(manifest.theme_color, themeColour);
      assert.equal(themeColour, await game.page.evaluate(() => getComputedStyle(document.documentElement)
        .getPropertyValue('--header').trim()), 'the page\'s own header colour');
      // A test's context is a private window, which Chromium never installs from.
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors.filter((error) => error.errorId !== 'in-incognito'), []);
    } finally {
      await game.close();
    }
  });

  test('shows the bytes loaded while the game downloads', { timeout: 60_000 }, async (t) => {
    const context = await env.browser.newContext();
    try {
      const page = await context.newPage();
      // Every value the page gives the bar, as it gives it: samples taken from
      // here come as fast as the machine allows, and a loaded one may take
      // too few of them while the download lasts.
      await page.addInitScript(() => {
        const value = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, 'value');
        window.__barValues = [];
        Object.defineProperty(HTMLProgressElement.prototype, 'value', {
          ...value,
          set(number) {
            value.set.call(this, number);
            if (this.id === 'loading-bar') window.__barValues.push({ value: this.value, max: this.max });
          },
        });
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions',
        { offline: false, latency: 20, downloadThroughput: 4e6 / 8, uploadThroughput: 4e6 / 8 });
      await page.goto(env.url, { waitUntil: 'commit' });
      const samples = [];
      for (;;) {
        const sample = await page.evaluate(() => {
          const bar = document.getElementById('loading-bar');
          return bar && { value: bar.value, max: bar.max, hidden: document.getElementById('loading').hidden };
        });
        if (sample) samples.push(sample);
        if (sample?.hidden) break;  // the game's first screen has come
        await sleep(30);
      }
      const build = await buildOf(page);
      const total = Object.values(build.files).reduce((sum, file) => sum + file.bytes, 0);
      const last = samples[samples.length - 1];
      assert.equal(last.max, total);
      assert.equal(last.value, total, 'every byte counted by the first frame');
      assert.equal(last.hidden, true, 'the bar goes with the game\'s first screen');
      const values = await page.evaluate(() => window.__barValues);
      const during = values.filter((shown) => shown.max === total && shown.value > 0 && shown.value < total);
      t.diagnostic(`${values.length} values shown, ${during.length} part way`);
      assert.ok(during.length >= 2, 'the bar is seen part way');
      for (let i = 1; i < values.length; i += 1) assert.ok(values[i].value >= values[i - 1].value, 'never back');
    } finally {
      await context.close();
    }
  });

  // [what the browser lacks, setup run before the page's scripts, loading text, notice on the menu]
  const lacks = [
    ['WebAssembly', () => { delete window.WebAssembly; }, NO_WEBASSEMBLY, null],
    ['IndexedDB', () => {
      Object.defineProperty(window, 'indexedDB', { configurable: true, get: () => undefined });
    }, null, NO_STORAGE],
    ['an IndexedDB that opens', () => {
      IDBFactory.prototype.open = () => { throw new DOMException('refused', 'InvalidStateError'); };
    }, null, NO_STORAGE],
  ];
  for (const [lacking, setup, loadingText, notice] of lacks) {
    test(`a browser without ${lacking} is told so in plain words`, { timeout: 60_000 }, async (t) => {
      const game = await openGame(env, t, { setup });
      const page = game.page;
      const requested = [];
      page.on('request', (request) => requested.push(new URL(request.url()).pathname));
      try {
        if (loadingText) {
          await waitUntil('the message', async () => (await page.locator('#loading-text').textContent()) === loadingText);
          assert.equal(await page.locator('#loading-bar').isVisible(), false);
          await sleep(500);
          assert.equal(await game.test('payloads').then((payloads) => payloads.length), 0, 'the game never starts');
          assert.deepEqual(requested.filter((path) => /tellavo\./.test(path)), []);
          assert.deepEqual(game.consoleErrors, []);
          return;
        }
        await game.menu();
        await waitUntil('the notice', () => page.locator('#notice').isVisible());
        assert.equal(await page.locator('#notice').textContent(), notice);
        await page.click('#start-button');
        await game.study({ keep: true });
        assert.equal(await page.locator('#notice').isVisible(), false, 'a game in play keeps the screen');
        assert.equal(await game.playQuestion(), RIGHT, 'the game plays on without its records');
      } finally {
        await game.close();
      }
    });
  }
});
