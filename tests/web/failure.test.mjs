// A game that cannot start says so on the page, in place of the game, instead
// of leaving the page on its loading line: the game's files missing, or a
// browser that can't run its WebAssembly.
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
    loading: visible('loading'),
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

for (const [what, options] of [
  ['tellavo.js is missing', { missing: ['/tellavo.js'] }],
  ['tellavo.wasm is missing', { missing: ['/tellavo.wasm'] }],
  ['tellavo.data is missing', { missing: ['/tellavo.data'] }],
  ['the browser cannot run the module', { setup: noWebAssembly }],
  ['SDL cannot start its video', { setup: noVideoDriver, says: 'Tellavo could not start: SDL could not start its video' }],
]) {
  test(`${what}: the page says the game could not start`, { timeout: 60_000 }, async () => {
    const page = await browser.open({ viewport: { width: 1280, height: 800 }, ...options });
    try {
      let seen;
      for (let waited = 0; !(seen = await page.evaluate(shown)).failure; waited += 100) {
        assert.ok(waited < 15_000, `no message after 15 s: ${JSON.stringify(seen)}`);
        await sleep(100);
      }
      assert.deepEqual(seen, { failure: '게임을 실행하지 못했습니다. 페이지를 새로 고쳐 다시 시도해 주세요.',
        loading: false, menu: false, canvas: false, alert: 'alert' });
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
