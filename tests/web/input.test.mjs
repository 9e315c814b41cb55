// Input through the page in a real browser: the keyboard after a page button
// was clicked, finger taps on a canvas shown at half size, the canvas fitted to
// desktop and tablet windows with the texts on their rectangles, and presses
// kept off the canvas while the page covers it.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/input.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, SCREEN, WRONG, openGame, reversed, skipWithoutBuild, sleep, startBrowser } from './support.mjs';

skipWithoutBuild('browser_input');

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// The arrow presses that take the focus ring from the first option to `index`
// in the two-column layout.
const ARROWS_TO = [[], ['ArrowRight'], ['ArrowDown'], ['ArrowRight', 'ArrowDown']];

test('Space, the arrows and Return play a question once focusCanvas has run', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.click('#start-button');
    const study = await game.study();
    assert.equal(await game.test('focusCalls'), 1);
    assert.equal(await game.page.evaluate(() => document.activeElement.id), 'canvas');

    for (const [round, finish] of [[0, 'Enter'], [1, 'Space']]) {
      const digits = round === 0 ? study.contentBlocks[1].text : (await game.study()).contentBlocks[1].text;
      await game.page.keyboard.press('Space');
      const answers = await game.answers();
      const index = answers.contentBlocks.slice(1).findIndex((block) => block.text === reversed(digits));
      for (const key of ARROWS_TO[index]) await game.page.keyboard.press(key);
      await game.page.keyboard.press(finish);
      assert.equal((await game.toast()).toastText, RIGHT, `option ${index} chosen by the keyboard, then ${finish}`);
      await game.until('the toast to pass', (s) => s.toastText === '', { keep: true });
    }
    assert.equal(await game.page.evaluate(() => document.scrollingElement.scrollTop + window.scrollY), 0,
      'Space does not scroll the page');
  } finally {
    await game.close();
  }
});

// Held down, Space repeats; only its first press counts.
test('a held Space ends the study phase and answers nothing', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.click('#start-button');
    await game.study();
    await game.page.keyboard.down('Space');
    await game.page.keyboard.down('Space');
    await game.page.keyboard.down('Space');
    await game.page.keyboard.up('Space');
    await game.answers();
    await sleep(400);
    const last = await game.lastState();
    assert.equal(last.toastText, '', 'no answer was given');
    assert.equal(last.contentBlocks.length, 5, 'the options still show');
  } finally {
    await game.close();
  }
});

test('finger taps land on the option under them on a half-size canvas', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t, { viewport: { width: 720, height: 450 }, hasTouch: true });
  try {
    await game.menu();
    const metrics = await game.metrics();
    assert.deepEqual([metrics.left, metrics.top, metrics.width, metrics.height], [0, 0, 720, 450]);
    const start = await game.page.locator('#start-button').boundingBox();
    await game.tapAt({ x: start.x + start.width / 2, y: start.y + start.height / 2 });
    const tap = (point) => game.tapAt(point);
    for (let i = 0; i < 3; i += 1) assert.equal(await game.playQuestion({ press: tap }), RIGHT, `tap ${i + 1}`);
    assert.equal(await game.playQuestion({ correct: false, press: tap }), WRONG);
    const last = await game.metrics();
    assert.ok(typeof last.clientX === 'number' && typeof last.clientY === 'number', 'the taps were recorded');
  } finally {
    await game.close();
  }
});

// [viewport, expected canvas size, the game's screen]: an upright window gets
// a portrait screen of its own proportions.
const FITS = [
  [{ width: 1280, height: 800 }, [1280, 800], SCREEN],
  [{ width: 1920, height: 1080 }, [1728, 1080], SCREEN],
  [{ width: 1024, height: 768 }, [1024, 640], SCREEN],
  [{ width: 768, height: 1024 }, [768, 1024], { width: 900, height: 1200 }],
  [{ width: 1280, height: 800 }, [1280, 800], SCREEN],
];

test('the canvas fits the window with its aspect ratio, and the texts sit on their rectangles', { timeout: 60_000 },
  async (t) => {
    const game = await openGame(env, t);
    try {
      await game.menu();
      await game.page.click('#start-button');
      await game.study();
      await game.page.keyboard.press('Space');
      await game.answers({ keep: true });
      for (const [viewport, [width, height], screen] of FITS) {
        await game.page.setViewportSize(viewport);
        const answers = await game.until(`the answers on a ${screen.width}x${screen.height} screen`,
          (s) => s.contentBlocks.length === 5 && s.contentBlocks[1].fontSize === (screen.width === 900 ? 63 : 49),
          { keep: true });
        assert.deepEqual(await game.screen(), screen);
        await sleep(100);
        const box = await game.page.locator('#canvas').boundingBox();
        const where = `${viewport.width}x${viewport.height}`;
        assert.ok(Math.abs(box.width - width) < 1 && Math.abs(box.height - height) < 1, `${where}: ${JSON.stringify(box)}`);
        assert.ok(Math.abs(box.x - (viewport.width - box.width) / 2) < 1, `${where}: centred across`);
        assert.ok(Math.abs(box.y - (viewport.height - box.height) / 2) < 1, `${where}: centred down`);

        const metrics = await game.metrics();
        assert.deepEqual([metrics.left, metrics.top, metrics.width, metrics.height, metrics.viewportWidth,
          metrics.viewportHeight], [box.x, box.y, box.width, box.height, viewport.width, viewport.height], where);

        const scale = box.width / screen.width;
        const placed = await game.page.locator('.block').evaluateAll((elements) =>
          elements.map((element) => ({ text: element.textContent, ...element.getBoundingClientRect().toJSON() })));
        assert.equal(placed.length, answers.contentBlocks.length);
        answers.contentBlocks.forEach((block, i) => {
          const shown = placed[i];
          assert.equal(shown.text, block.text);
          for (const [got, want] of [[shown.x, box.x + block.x * scale], [shown.y, box.y + block.y * scale],
            [shown.width, block.w * scale], [shown.height, block.h * scale]]) {
            assert.ok(Math.abs(got - want) < 1, `${where}: block "${block.text}" at ${JSON.stringify(shown)}`);
          }
        });
      }
    } finally {
      await game.close();
    }
  });

test('no press reaches the canvas while the page covers it', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    const onCanvas = (x, y) => game.page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.id, [x, y]);
    assert.notEqual(await onCanvas(640, 700), 'canvas', 'the menu covers the canvas');

    await game.page.click('#start-button');
    const study = await game.study({ keep: true });
    const board = await game.blockCenter(study.contentBlocks[0]);
    assert.equal(await onCanvas(board.x, board.y), 'canvas', 'during play the texts let presses through');

    await game.playLevel();
    const corner = await game.pagePoint(60, 860);
    assert.notEqual(await onCanvas(corner.x, corner.y), 'canvas');
    const sent = (await game.payloadTexts()).length;
    await game.clickAt(corner);
    await sleep(500);
    assert.equal((await game.payloadTexts()).length, sent, 'the level summary stays: the press never reached the game');
  } finally {
    await game.close();
  }
});
