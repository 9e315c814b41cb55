// The game on a phone held upright and turned, and the page's focus and live
// region: sizes read from the page as a player sees them (CSS pixels after the
// layer's scale), presses made with a finger.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/phone.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, openGame, reversed, skipWithoutBuild, startBrowser, tabAround } from './support.mjs';

skipWithoutBuild('browser_phone');

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// What the player sees of the answer phase: each option's box and its label's
// type size, the status bar's lines, the toast's box.
async function readScreen(page) {
  return page.evaluate(() => {
    const layer = document.getElementById('layer');
    const scale = layer.getBoundingClientRect().width / layer.offsetWidth;
    const shownSize = (element) => parseFloat(getComputedStyle(element).fontSize) * scale;
    const box = (element) => {
      const { left, top, right, bottom } = element.getBoundingClientRect();
      return { left, top, right, bottom };
    };
    const blocks = [...document.querySelectorAll('#blocks .block')];
    const hudLines = [...document.querySelectorAll('#hud-left > div, #hud-right > div, #hud-center')];
    const toast = document.getElementById('toast');
    return {
      options: blocks.slice(1).map((element) => ({ box: box(element), size: shownSize(element) })),
      hudLines: hudLines.map((element) => ({ box: box(element), size: shownSize(element) })),
      toast: toast.textContent ? box(toast) : null,
      canvas: box(document.getElementById('canvas')),
    };
  });
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const height = (box) => box.bottom - box.top;

function checkPhoneScreen(screen, where) {
  assert.equal(screen.options.length, 4, where);
  for (const [i, option] of screen.options.entries()) {
    assert.ok(option.size >= 24, `${where}: option ${i + 1}'s label is ${option.size.toFixed(1)} px`);
    assert.ok(height(option.box) >= 64, `${where}: option ${i + 1} is ${height(option.box).toFixed(1)} px high`);
    assert.ok(option.box.left >= 0 && option.box.right <= 390 && option.box.bottom <= 844, `${where}: option ${i + 1} on screen`);
    for (const other of screen.options.slice(i + 1)) assert.ok(!overlaps(option.box, other.box), `${where}: options overlap`);
    for (const line of screen.hudLines) assert.ok(!overlaps(option.box, line.box), `${where}: an option under the status bar`);
  }
  assert.ok(screen.hudLines.length >= 3, `${where}: the status bar shows`);
  for (const line of screen.hudLines) assert.ok(line.size >= 18, `${where}: a status line is ${line.size.toFixed(1)} px`);
}

test('a phone held upright: the guide by touch, then five questions with large type and targets', { timeout: 120_000 }, async (t) => {
  const game = await openGame(env, t, PHONE);
  const page = game.page;
  try {
    await game.menu();
    const guideBox = await page.locator('#guide-button').boundingBox();
    assert.ok(guideBox.height >= 64, 'the guide button is a target for a finger');
    await page.locator('#guide-button').tap();
    await game.dialog('게임 안내');
    assert.ok(await page.locator('#how-to-play').isVisible(), 'the page\'s own how-to-play shows in the guide');
    assert.match(await page.locator('#how-to-play').textContent(), /거꾸로/);
    const listSize = await page.locator('#how-to-play').evaluate((element) => parseFloat(getComputedStyle(element).fontSize));
    const bodySize = await page.locator('#modal-body').evaluate((element) => parseFloat(getComputedStyle(element).fontSize));
    assert.ok(listSize >= bodySize, 'as large as the rest of the dialog');
    await page.locator('#modal-primary').tap();
    await game.menu();

    await page.locator('#start-button').tap();
    const tap = (point) => game.tapAt(point);
    for (let question = 1; question <= 5; question += 1) {
      const study = await game.study();
      const wanted = reversed(study.contentBlocks[1].text);
      await tap(await game.blockCenter(study.contentBlocks[0]));
      const answers = await game.answers();
      assert.deepEqual(await game.screen(), { width: 900, height: 1948 }, 'a portrait screen');
      const screen = await readScreen(page);
      checkPhoneScreen(screen, `question ${question}`);
      if (question === 1) {
        t.diagnostic(`labels ${screen.options[0].size.toFixed(1)} px, status bar ${Math.min(...screen.hudLines.map((l) => l.size)).toFixed(1)} px, ` +
          `options ${(screen.options[0].box.right - screen.options[0].box.left).toFixed(1)} x ${height(screen.options[0].box).toFixed(1)} px`);
      }
      const option = answers.contentBlocks.slice(1).find((block) => block.text === wanted);
      await tap(await game.blockCenter(option));
      const feedback = await game.toast();
      assert.equal(feedback.toastText, RIGHT, `question ${question}`);
      const toast = (await readScreen(page)).toast;
      assert.ok(toast, 'the toast shows');
      for (const shown of screen.options) assert.ok(!overlaps(toast, shown.box), `question ${question}: the toast covers an option`);
      await game.until('the toast to pass', (s) => s.toastText === '', { keep: true });
    }
    const summary = await game.dialog('단계를 마쳤습니다');
    assert.deepEqual(summary.modalLines, ['이번 단계 점수 5 / 5']);
    assert.deepEqual(game.problems, []);
  } finally {
    await game.close();
  }
});

test('turning the phone mid-level keeps the question, and the next answer counts', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t, PHONE);
  const page = game.page;
  try {
    await game.menu();
    await page.locator('#start-button').tap();
    assert.equal(await game.playQuestion({ press: (p) => game.tapAt(p) }), RIGHT);
    const study = await game.study();
    await game.tapAt(await game.blockCenter(study.contentBlocks[0]));
    const upright = await game.answers();

    await page.setViewportSize({ width: 844, height: 390 });
    const turned = await game.until('the landscape screen',
      (s) => s.contentBlocks.length === 5 && s.contentBlocks[1].w === 548);
    assert.deepEqual(await game.screen(), { width: 1440, height: 900 });
    assert.deepEqual(turned.leftLines, upright.leftLines, 'the same question');
    assert.deepEqual(turned.contentBlocks.slice(1).map((b) => b.text), upright.contentBlocks.slice(1).map((b) => b.text));
    assert.deepEqual(turned.rightLines, ['점수 1']);

    const wanted = reversed(study.contentBlocks[1].text);
    const option = turned.contentBlocks.slice(1).find((block) => block.text === wanted);
    await game.tapAt(await game.blockCenter(option));
    assert.equal((await game.toast()).toastText, RIGHT);
    const next = await game.study();
    assert.deepEqual(next.leftLines, ['단계 1', '문항 3 / 5']);
    assert.deepEqual(next.rightLines, ['점수 2'], 'the answer after the turn counts');

    await page.setViewportSize({ width: 390, height: 844 });
    await game.until('the portrait screen again', (s) => s.contentBlocks.length === 3 && s.contentBlocks[1].w === 820);
    assert.deepEqual((await game.lastState()).leftLines, ['단계 1', '문항 3 / 5']);
    assert.deepEqual(game.problems, []);
  } finally {
    await game.close();
  }
});

test('Tab stays on the start screen, in the progress view and inside each dialog', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  const page = game.page;
  try {
    await game.menu();
    await tabAround(page, 'start screen', 4);
    await page.locator('#progress-button').click();
    await tabAround(page, 'progress view');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'progress-button');
    await page.locator('#guide-button').click();
    await game.dialog('게임 안내');
    await tabAround(page, 'guide', 1);
    await page.keyboard.press('Enter');
    await game.menu();
    await page.locator('#start-button').click();
    await game.study({ keep: true });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas', 'play gives the canvas the focus');
    assert.equal(await page.evaluate(() => document.getElementById('canvas').tabIndex), 0);
    await game.playLevel(5);
    await tabAround(page, 'level summary', 2);
  } finally {
    await game.close();
  }
});

test('the live region says the prompt with the options, then each focused option', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  const page = game.page;
  const spoken = () => page.locator('#announcer').textContent();
  try {
    await game.menu();
    assert.equal(await page.locator('#announcer').getAttribute('aria-live'), 'polite');
    await page.click('#start-button');
    await game.study();
    await page.keyboard.press('Space');
    const answers = await game.answers();
    const [prompt, ...options] = answers.contentBlocks.map((block) => block.text);
    assert.equal(await spoken(), `${prompt} 1번 보기, ${options[0]}`);
    await page.keyboard.press('ArrowRight');
    await game.until('the focus on the second option', (s) => s.focusedOption === 1);
    assert.equal(await spoken(), `2번 보기, ${options[1]}`);
    await page.keyboard.press('ArrowDown');
    await game.until('the focus on the fourth option', (s) => s.focusedOption === 3);
    assert.equal(await spoken(), `4번 보기, ${options[3]}`);
  } finally {
    await game.close();
  }
});
