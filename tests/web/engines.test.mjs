// The same cases in each browser engine: a game by keyboard, by mouse and by
// touch, Escape and the CSV row, "그만하기" and Back with their question,
// records through a reload, the canvas metrics
// at start-up, the canvas's keyboard focus ring on screen, and a toast that
// lasts one second. TELLAVO_ENGINE names the engine (chromium, firefox or
// webkit); a case the engine's driver can't run is skipped with the reason.
// With TELLAVO_ENGINE_RESULTS set, each case's outcome is also written to
// <that folder>/<engine>.txt, one line a case.
//
//   TELLAVO_ENGINE=webkit TELLAVO_WEB_DIR=build/web/web node tests/web/engines.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { EngineGame, describeToasts, toastProblem } from './engine_game.mjs';
import { ENGINES, Unsupported, startEngine } from './engines.mjs';
import { RIGHT, WRONG, decodePng, parseCsv, skipWithoutBuild, sleep } from './support.mjs';

const engineName = process.env.TELLAVO_ENGINE || 'chromium';
const engine = ENGINES[engineName];
if (!engine) throw new Error(`TELLAVO_ENGINE is ${engineName}; it names one of ${Object.keys(ENGINES).join(', ')}`);
skipWithoutBuild(`browser_engine_${engineName}`);
const missing = engine.missing();
if (missing) {
  console.log(`browser_engine_${engineName}: skipped, ${missing} (scripts/setup installs it)`);
  process.exit(77);
}

const VIEWPORT = { width: 1280, height: 800 };
const LOG_NAME = 'selvaro_37_digit_span_backward_sessions.csv';
const HEADER = [82, 106, 158];  // --header in page.css, the ring's colour

let browser;
const results = [];

before(async () => { browser = await startEngine(engineName); });

after(async () => {
  await browser?.stop();
  const folder = process.env.TELLAVO_ENGINE_RESULTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  const lines = results.map(({ name, outcome, note }) => `  ${outcome.padEnd(4)} ${name}${note ? `: ${note}` : ''}`);
  writeFileSync(join(folder, `${engineName}.txt`), `${engineName} ${browser?.version ?? ''}\n${lines.join('\n')}\n`);
});

// A case in a page of its own; it may resolve to a note for the results. An
// Unsupported error from the driver skips the case with its reason.
function engineCase(name, { viewport = VIEWPORT, touch = false, styleDelay = 0, timeout = 120_000 } = {}, body) {
  test(name, { timeout }, async (t) => {
    let page;
    try {
      page = await browser.open({ viewport, touch, styleDelay });
      const game = new EngineGame(page);
      await game.menu();
      const note = await body(game, t);
      assert.deepEqual(await game.errors(), [], 'no error in the page');
      if (note) t.diagnostic(note);
      results.push({ name, outcome: 'ok', note });
    } catch (problem) {
      if (problem instanceof Unsupported) {
        results.push({ name, outcome: 'skip', note: problem.message });
        t.skip(problem.message);
        return;
      }
      results.push({ name, outcome: 'FAIL', note: String(problem.message).split('\n')[0] });
      throw problem;
    } finally {
      await page?.close();
    }
  });
}

// Ten right answers, over the level summary in between.
async function playTwoLevels(game, by, nextLevel) {
  assert.deepEqual(await game.playRight(5, by), [], 'every answer right');
  await game.dialog('단계를 마쳤습니다');
  await nextLevel();
  assert.deepEqual(await game.playRight(5, by), [], 'every answer right');
  const summary = await game.dialog('단계를 마쳤습니다');
  assert.deepEqual(summary.modalLines, ['이번 단계 점수 5 / 5']);
}

engineCase('a game by keyboard: the page buttons by Enter, the answers by arrows and Enter', {}, async (game) => {
  await game.page.press('Enter');  // the start button holds the focus
  await playTwoLevels(game, 'keyboard', () => game.page.press('Enter'));
  return '10 right answers';
});

engineCase('a game by mouse: the page buttons and the canvas clicked', {}, async (game) => {
  await game.clickElement('#start-button');
  await playTwoLevels(game, 'mouse', () => game.clickElement('#modal-primary'));
  return '10 right answers';
});

engineCase('a game by touch: the canvas tapped', { touch: true }, async (game) => {
  await game.clickElement('#start-button');
  assert.deepEqual(await game.playRight(5, 'touch'), []);
  await game.dialog('단계를 마쳤습니다');
  return '5 right answers';
});

engineCase('Escape mid-level writes a "stopped" row that the page link saves as CSV', {}, async (game) => {
  assert.equal((await game.download()), null, 'nothing to save before the first session');
  assert.match(await game.page.evaluate(() => document.getElementById('download-note').textContent), /기록/);
  await game.clickElement('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  assert.equal(await game.playQuestion({ correct: false }), WRONG);
  await game.study();
  await game.page.press('Escape');
  await game.menu();
  const saved = await game.download();
  assert.ok(saved, 'the link saves the log');
  assert.equal(saved.name, LOG_NAME);
  assert.match(saved.type, /^text\/csv/);
  const rows = parseCsv(saved.text);
  assert.deepEqual(rows.map((row) => [row.status, row.correct_actions, row.wrong_actions]), [['stopped', '1', '1']]);
});

// The page's own way out of a game, and the browser's Back during one: each
// asks once, "계속하기" keeps the game, "그만하기" leaves one stopped row.
async function stopAfterOneQuestion(game, ask) {
  await game.clickElement('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  await game.study();
  await ask();
  assert.ok(await game.elementCenter('#confirm-stop-button'), 'the question shows');
  await game.clickElement('#confirm-continue');
  assert.equal(await game.elementCenter('#confirm-stop-button'), null, '"계속하기" closes it');
  await ask();
  await game.clickElement('#confirm-stop-button');
  await game.menu();
  const saved = await game.download();
  assert.deepEqual(parseCsv(saved.text).map((row) => [row.status, row.correct_actions]), [['stopped', '1']]);
}

engineCase('"그만하기" asks once, then ends the game with one stopped row', {}, async (game) => {
  await stopAfterOneQuestion(game, () => game.clickElement('#stop-button'));
});

engineCase('Back during a game asks as "그만하기" does', {}, async (game) => {
  await stopAfterOneQuestion(game, async () => {
    await game.page.back();
    for (let waited = 0; !(await game.elementCenter('#confirm-stop-button')); waited += 50) {
      assert.ok(waited < 5000, 'Back brings the question');
      await sleep(50);
    }
  });
});

// The rows the page keeps in IndexedDB, where a reload finds them.
function storedRows(game) {
  return game.page.evaluate((name) => new Promise((resolve) => {
    const open = indexedDB.open('/session_logs');
    open.onerror = () => resolve(0);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve(0);
        return;
      }
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get(`/session_logs/${name}`);
      get.onsuccess = () => {
        db.close();
        const text = get.result?.contents ? new TextDecoder().decode(get.result.contents) : '';
        resolve(Math.max(0, text.split('\n').filter(Boolean).length - 1));
      };
      get.onerror = () => resolve(0);
    };
  }), LOG_NAME);
}

engineCase('the records survive a reload', {}, async (game) => {
  await game.clickElement('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  await game.page.press('Escape');
  await game.menu();
  for (let waited = 0; (await storedRows(game)) < 1; waited += 100) {
    assert.ok(waited < 10_000, 'the row reaches IndexedDB');
    await sleep(100);
  }
  await game.page.reload();
  const reloaded = new EngineGame(game.page);
  await reloaded.menu();
  const saved = await reloaded.download();
  assert.ok(saved, 'the reloaded page saves the log');
  assert.deepEqual(parseCsv(saved.text).map((row) => [row.status, row.correct_actions]), [['stopped', '1']]);
  assert.deepEqual(await reloaded.errors(), []);
});

// 1280 x 900 leaves a band above and below the canvas, so a wrong top shows;
// style sheets that come late let WebKit run page.js before they apply.
engineCase('the canvas metrics are right at start-up, before any pointer event',
  { viewport: { width: 1280, height: 900 }, styleDelay: 400 },
  async (game) => {
    await game.page.evaluate(() => document.fonts.ready.then(() => null));
    const { metrics, box, inner } = await game.page.evaluate(() => {
      const rect = document.getElementById('canvas').getBoundingClientRect();
      return { metrics: { ...window.__mirelCanvasMetrics },
        box: { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
        inner: { width: window.innerWidth, height: window.innerHeight } };
    });
    assert.equal(metrics.clientX, undefined, 'no pointer event yet');
    for (const key of ['left', 'top', 'width', 'height']) {
      assert.ok(Math.abs(metrics[key] - box[key]) < 0.5, `${key}: recorded ${metrics[key]}, the canvas is at ${box[key]}`);
    }
    const scale = Math.min(inner.width / 1440, inner.height / 900);
    assert.ok(Math.abs(box.width - 1440 * scale) < 1 && Math.abs(box.left - (inner.width - box.width) / 2) < 1 &&
      Math.abs(box.top - (inner.height - box.height) / 2) < 1, `the canvas is centred: ${JSON.stringify(box)}`);
    assert.equal(metrics.viewportWidth, inner.width);
    assert.equal(metrics.viewportHeight, inner.height);
    return `canvas at ${box.left}, ${box.top}, ${box.width} x ${box.height}`;
  });

const near = (rgb, wanted, tolerance = 40) => rgb.every((c, i) => Math.abs(c - wanted[i]) <= tolerance);

engineCase('the keyboard focus ring shows on the canvas', {}, async (game) => {
  await game.page.press('Enter');
  await game.study();
  await sleep(200);  // a few frames: the page has drawn what it was sent
  const m = await game.metrics();
  assert.equal(await game.page.evaluate(() => document.activeElement.id), 'canvas');
  const shot = decodePng(await game.page.screenshot());
  const { x: sx, y: sy } = { x: shot.width / (m.viewportWidth || shot.width), y: shot.height / (m.viewportHeight || shot.height) };
  const edges = {
    left: [m.left + 1, m.top + m.height / 2],
    right: [m.left + m.width - 2, m.top + m.height / 2],
    top: [m.left + m.width / 2, m.top + 1],
    bottom: [m.left + m.width / 4, m.top + m.height - 2],
  };
  for (const [edge, [x, y]] of Object.entries(edges)) {
    const rgb = shot.at(x * sx, y * sy);
    assert.ok(near(rgb, HEADER), `the ring on the ${edge} edge: rgb(${rgb}) at ${Math.round(x)}, ${Math.round(y)}`);
  }
});

engineCase('the toast lasts 1 s, and the next question follows it', {}, async (game) => {
  await game.clickElement('#start-button');
  for (let i = 0; i < 3; i += 1) await game.playQuestion({ correct: i !== 1 });
  await game.study({ keep: true });
  const toasts = await game.toastSpans();
  assert.equal(toasts.spans.length, 3);
  assert.deepEqual(toasts.spans.map(toastProblem).filter(Boolean), [], describeToasts(toasts));
  return describeToasts(toasts);
});
