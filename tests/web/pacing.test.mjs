// The browser game keeps real time on displays of any rate: in chromium with
// its animation frames replaced by 120 Hz and 30 Hz timers, each feedback
// toast lasts one second and the next question follows it as natively, the
// canvas is drawn at most once a frame, and a still screen sends the page nothing.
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

// Runs before the page: animation frames from a timer at `hz`, stamped with
// the time each runs, and a count of the canvas's uploads.
function timerFrames(hz) {
  const period = 1000 / hz;
  let waiting = [];
  let due = performance.now() + period;
  const tick = () => {
    const callbacks = waiting;
    waiting = [];
    const now = performance.now();
    for (const callback of callbacks) callback(now);
    due = Math.max(due + period, now);
    setTimeout(tick, Math.max(0, due - performance.now()));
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
      // The timer drives the frames (a loaded machine runs some late).
      assert.ok(frames >= hz * 0.6 && frames <= hz * 1.1, `${frames} frames in a second at ${hz} Hz`);
      const uploads = still.uploads - before.uploads;
      assert.ok(uploads <= frames, `${uploads} canvas uploads in ${frames} frames: at most one a frame`);
      assert.ok(uploads >= Math.min(frames, 60) * 0.75, `only ${uploads} canvas uploads in ${frames} frames`);
      assert.equal(still.payloads, before.payloads, 'a still screen sends nothing');

      const texts = [];
      for (const correct of [true, false, true]) texts.push(await game.playQuestion({ correct }));
      assert.deepEqual(texts, [RIGHT, WRONG, RIGHT]);
      await game.study({ keep: true });
      const toasts = await game.toastSpans();
      assert.equal(toasts.spans.length, 3);
      assert.deepEqual(toasts.spans.map(toastProblem).filter(Boolean), [], describeToasts(toasts));
      t.diagnostic(`${hz} Hz: ${describeToasts(toasts)}`);
      assert.deepEqual(await game.errors(), []);
    } finally {
      await page.close();
    }
  });
}
