// A game that cannot start says so on the page instead of leaving it on its
// loading line: a file of the game that doesn't arrive is said on that line;
// a game that can't run, or can't start, is said in place of the game.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/failure.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startEngine } from './engines.mjs';
import { skipWithoutBuild, sleep } from './support.mjs';

skipWithoutBuild('browser_failure');

let browser;
before(async () => { browser = await startEngine('chromium'); });
after(async () => { await browser?.stop(); });

// What the page shows: which of its parts are on screen, and the failure's texts.
function shown() {
  const visible = (id) => document.getElementById(id).getClientRects().length > 0;
  return {
    failure: visible('failure') ? document.getElementById('failure').innerText.replace(/\s+/g, ' ').trim() : null,
    loading: visible('loading') ? document.getElementById('loading-text').innerText.trim() : null,
    menu: visible('menu'),
    canvas: visible('canvas'),
    alert: document.getElementById('failure').getAttribute('role'),
  };
}

// The game's own start-up fails, in C++: SDL is asked for a video driver it doesn't have.
const noVideoDriver = `(() => {
  let module;
  Object.defineProperty(window, 'Module', { configurable: true, get() { return module; }, set(value) {
    module = value;
    if (value.__noVideo) return;
    value.__noVideo = true;
    value.preRun = [].concat(value.preRun || [], () => { ENV.SDL_VIDEODRIVER = 'nowhere'; });
  } });
})();`;

const noWebAssembly = `
  WebAssembly.instantiate = () => Promise.reject(new Error('this browser cannot run the module'));
  WebAssembly.instantiateStreaming = WebAssembly.instantiate;`;

const NOT_STARTED = { failure: '게임을 실행하지 못했습니다. 페이지를 새로 고쳐 다시 시도해 주세요.',
  loading: null, menu: false, canvas: false, alert: 'alert' };
const NOT_LOADED = { failure: null, loading: '게임을 불러오지 못했습니다. 인터넷 연결을 확인하고 다시 열어 주세요.',
  menu: false, canvas: false, alert: 'alert' };

for (const [what, options, expected] of [
  ['tellavo.js is missing', { missing: ['/tellavo.js'] }, NOT_LOADED],
  ['tellavo.wasm is missing', { missing: ['/tellavo.wasm'] }, NOT_LOADED],
  ['the browser cannot run the module', { setup: noWebAssembly }, NOT_STARTED],
  ['SDL cannot start its video', { setup: noVideoDriver, says: 'Tellavo could not start: SDL could not start its video' },
    NOT_STARTED],
]) {
  test(`${what}: the page says the game could not start`, { timeout: 60_000 }, async () => {
    const page = await browser.open({ viewport: { width: 1280, height: 800 }, ...options });
    try {
      let seen;
      const settled = (state) => state.failure || (state.loading && state.loading === expected.loading);
      for (let waited = 0; !settled(seen = await page.evaluate(shown)); waited += 100) {
        assert.ok(waited < 15_000, `no message after 15 s: ${JSON.stringify(seen)}`);
        await sleep(100);
      }
      assert.deepEqual(seen, expected);
      assert.equal(await page.evaluate(() => window.__tellavoProbe.payloads.length), 0);
      if (options.says) {
        const errors = await page.evaluate(() => window.__tellavoProbe.errors);
        assert.ok(errors.some((line) => line.includes(options.says)), `the console says why: ${errors.join(' | ')}`);
      }
    } finally {
      await page.close();
    }
  });
}
