// The browser game keeps real time on displays of any rate: in chromium with
// its animation frames replaced by 120 Hz and 30 Hz timers, each feedback
// toast lasts one second and the next question follows it as natively, the
// canvas is drawn at most once a frame, and a still screen sends the page
// nothing and uploads nothing to the canvas.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/pacing.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { EngineGame, describeToasts, toastProblem } from './engine_game.mjs';
import { startEngine } from './engines.mjs';
import { RIGHT, WRONG, skipWithoutBuild, sleep } from './support.mjs';

skipWithoutBuild('browser_pacing');

let browser;
before(async () => { browser = await startEngine('chromium'); });
after(async () => { await browser?.stop(); });

// Runs before the page: animation frames from a timer, stamped as a display
// of `hz` would stamp them (a loaded machine may run the timer late, but a
// display's stamps keep its cadence), and a count of the canvas's uploads.
function timerFrames(hz) {
  const period = 1000 / hz;
  const start = performance.now();
  let frame = 0;
  let waiting = [];
  const tick = () => {
    const callbacks = waiting;
    waiting = [];
    frame += 1;
    for (const callback of callbacks) callback(start + frame * period);
    setTimeout(tick, period);
  };
  setTimeout(tick, period);
  let id = 0;
  window.requestAnimationFrame = (callback) => {
    waiting.push(callback);
    return ++id;
  };
  window.__canvasUploads = 0;
  const putImageData = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.__canvasUploads += 1;
    return putImageData.apply(this, args);
  };
}

const counts = (game) => game.page.evaluate(() => ({ frames: window.__tellavoProbe.frames,
  uploads: window.__canvasUploads, payloads: window.__tellavoProbe.payloads.length }));

for (const hz of [120, 30]) {
  test(`at ${hz} Hz a toast lasts 1 s and the next question follows it`, { timeout: 90_000 }, async (t) => {
    const page = await browser.open({ viewport: { width: 1280, height: 800 }, setup: `(${timerFrames})(${hz});` });
    try {
      const game = new EngineGame(page);
      await game.menu();
      await game.clickElement('#start-button');
      await game.study({ keep: true });

      const before = await counts(game);
      await sleep(1000);
      const still = await counts(game);
      const frames = still.frames - before.frames;
      assert.ok(frames > 10, `${frames} frames in a second`);
      assert.equal(still.uploads, before.uploads, 'a still screen is not uploaded again');
      assert.equal(still.payloads, before.payloads, 'a still screen sends nothing');

      const texts = [];
      for (const correct of [true, false, true]) texts.push(await game.playQuestion({ correct }));
      assert.deepEqual(texts, [RIGHT, WRONG, RIGHT]);
      // At most one upload a frame that stepped: every other frame at 120 Hz, every frame at 30.
      const played = await counts(game);
      const stepped = Math.min(played.frames - still.frames, ((played.frames - still.frames) * 60) / hz);
      const uploads = played.uploads - still.uploads;
      assert.ok(uploads > 0 && uploads <= stepped + 2, `${uploads} canvas uploads in ${stepped} stepped frames at ${hz} Hz`);
      await game.study({ keep: true });
      const toasts = await game.toastSpans();
      assert.equal(toasts.spans.length, 3);
      assert.deepEqual(toasts.spans.map(toastProblem).filter(Boolean), [], describeToasts(toasts));
      assert.ok(Math.abs(toasts.framesPerSecond - hz) < 1, describeToasts(toasts));
      t.diagnostic(`${hz} Hz: ${describeToasts(toasts)}`);
      assert.deepEqual(await game.errors(), []);
    } finally {
      await page.close();
    }
  });
}
