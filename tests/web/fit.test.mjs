// The page as a player and a family member meet it, at four sizes: on every
// screen of the game its texts are large, in sight and whole; on a phone a
// finger ends a game with "그만하기" or with Back, each after one question;
// and the toast tells a right answer from a wrong one by its colour.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/fit.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, WRONG, openGame, parseCsv, reversed, skipWithoutBuild, startBrowser } from './support.mjs';

skipWithoutBuild('browser_fit');

const SIZES = [
  { name: '1280 x 800', viewport: { width: 1280, height: 800 } },
  { name: '1024 x 768', viewport: { width: 1024, height: 768 }, hasTouch: true },
  { name: '768 x 1024', viewport: { width: 768, height: 1024 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 },
  { name: '390 x 844', viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 },
];
const PHONE = SIZES[3];
const LOG_NAME = 'selvaro_37_digit_span_backward_sessions.csv';

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// Why the texts on show don't fit, one line each; none when they all do.
// The texts of what lies on top count (the progress view, a dialog, the start
// screen, or else the game): its type as shown (after the game
// layer's scale) is at least 18 CSS px; at the centre of each of its lines,
// scrolled into sight, the topmost element is its own (nothing covers it);
// and no "N / 5" is split across two lines.
function fitProblems() {
  const problems = [];
  const name = (node) => JSON.stringify(node.textContent.trim().slice(0, 24));
  const describe = (element) => (element ? `${element.tagName.toLowerCase()}#${element.id}.${element.getAttribute('class')}` : 'nothing');
  const shownSize = (element) => {
    const size = parseFloat(getComputedStyle(element).fontSize);
    const svg = element.ownerSVGElement;
    if (svg) return size * (svg.getBoundingClientRect().width / svg.viewBox.baseVal.width);
    const box = element.getBoundingClientRect();
    return element.offsetWidth > 0 ? size * (box.width / element.offsetWidth) : size;
  };
  // elementFromPoint passes over what takes no presses: here everything counts as covering.
  const kept = [];
  for (const element of document.querySelectorAll('*')) {
    kept.push([element, element.style.getPropertyValue('pointer-events'), element.style.getPropertyPriority('pointer-events')]);
    element.style.setProperty('pointer-events', 'auto', 'important');
  }
  try {
    const onTop = ['progress', 'confirm-stop', 'modal', 'menu'].map((id) => document.getElementById(id))
      .find((layer) => layer && !layer.hidden) || document.body;
    const walker = document.createTreeWalker(onTop, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (!node.textContent.trim() || element.closest('script, style, canvas, .announcer, .progress-table')) continue;
      if (element.getClientRects().length === 0 || getComputedStyle(element).visibility === 'hidden') continue;
      element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const size = shownSize(element);
      if (size < 17.95) problems.push(`${name(node)} is ${size.toFixed(1)} px`);
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) {
        if (line.width < 1 || line.height < 1) continue;
        const x = line.left + line.width / 2;
        const y = line.top + line.height / 2;
        if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) {
          problems.push(`${name(node)} lies off the screen at ${Math.round(x)}, ${Math.round(y)}`);
          continue;
        }
        const top = document.elementFromPoint(x, y);
        if (top !== element && !element.contains(top)) problems.push(`${name(node)} lies under ${describe(top)}`);
      }
      for (const match of node.textContent.matchAll(/\d+ \/ \d+/g)) {
        const score = document.createRange();
        score.setStart(node, match.index);
        score.setEnd(node, match.index + match[0].length);
        const lines = new Set([...score.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (lines.size > 1) problems.push(`"${match[0]}" breaks across lines in ${name(node)}`);
      }
    }
  } finally {
    for (const [element, value, priority] of kept) {
      if (value) element.style.setProperty('pointer-events', value, priority);
      else element.style.removeProperty('pointer-events');
    }
  }
  return problems;
}

// [screen, how it is reached from the one before]: one game, then the records.
const SCREENS = [
  ['start', (game) => game.menu()],
  ['guide', async (game) => {
    await game.page.click('#guide-button');
    await game.dialog('게임 안내');
  }],
  ['study', async (game) => {
    await game.page.click('#modal-primary');
    await game.menu();
    await game.page.click('#start-button');
    game.shown = await game.study();
  }],
  ['answer', async (game) => {
    await game.clickAt(await game.blockCenter(game.shown.contentBlocks[0]));
    game.shown = { wanted: reversed(game.shown.contentBlocks[1].text), ...(await game.answers()) };
  }],
  ['toast', async (game) => {
    const option = game.shown.contentBlocks.slice(1).find((block) => block.text === game.shown.wanted);
    await game.clickAt(await game.blockCenter(option));
    await game.toast();
  }],
  ['level dialog', async (game) => {
    await game.until('the toast to pass', (s) => s.toastText === '', { keep: true });
    for (let i = 0; i < 4; i += 1) await game.playQuestion();
    await game.dialog('단계를 마쳤습니다');
  }],
  ['progress', async (game) => {
    await game.page.click('#modal-secondary');
    await game.menu();
    await game.page.click('#progress-button');
    await game.page.locator('#progress .progress-chart').waitFor();
  }],
];

for (const size of SIZES) {
  test(`${size.name}: every screen's texts are large, uncovered and whole`, { timeout: 120_000 }, async (t) => {
    const game = await openGame(env, t, size);
    try {
      const found = [];
      for (const [screen, reach] of SCREENS) {
        await reach(game);
        const problems = await game.page.evaluate(fitProblems);
        found.push(...problems.map((problem) => `${screen}: ${problem}`));
      }
      assert.deepEqual(found, []);
    } finally {
      await game.close();
    }
  });
}

// The log's rows, downloaded through the start screen's link, by Python's csv module.
async function rows(game) {
  const text = await game.downloadLog();
  return text ? parseCsv(text).map((row) => [row.status, row.correct_actions, row.wrong_actions]) : [];
}

async function oneQuestionByTouch(game) {
  await game.page.locator('#start-button').tap();
  assert.equal(await game.playQuestion({ press: (point) => game.tapAt(point) }), RIGHT);
  await game.study();
}

test('on a phone, "그만하기" asks once, and its answer ends the game with one stopped row', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t, PHONE);
  const page = game.page;
  try {
    await game.menu();
    await oneQuestionByTouch(game);
    const stop = await page.locator('#stop-button').boundingBox();
    assert.ok(stop.height >= 64 && stop.width >= 64, `a target for a finger: ${JSON.stringify(stop)}`);
    await page.locator('#stop-button').tap();
    assert.ok(await page.locator('#confirm-stop').isVisible(), 'the question shows');
    await page.locator('#confirm-continue').tap();
    assert.ok(await page.locator('#confirm-stop').isHidden());
    assert.ok((await game.lastState()).hudVisible, '"계속하기" keeps the game');
    await page.locator('#stop-button').tap();
    await page.locator('#confirm-stop-button').tap();
    await game.menu();
    assert.deepEqual(await rows(game), [['stopped', '1', '0']]);
  } finally {
    await game.close();
  }
});

test('on a phone, Back during a game asks the same; on the start screen it leaves', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t, PHONE);
  const page = game.page;
  try {
    await game.menu();
    await oneQuestionByTouch(game);
    await page.goBack();
    await page.locator('#confirm-stop').waitFor();
    await page.locator('#confirm-continue').tap();
    assert.ok((await game.lastState()).hudVisible, '"계속하기" keeps the game');
    await page.goBack();  // asks again: "계속하기" put the entry back
    await page.locator('#confirm-stop').waitFor();
    await page.locator('#confirm-stop-button').tap();
    await game.menu();
    assert.deepEqual(await rows(game), [['stopped', '1', '0']]);
    assert.equal(page.url(), env.url, 'still the game\'s page');

    // A later visit's start screen: Back goes to the page before it.
    await page.goto(`${env.url}?again`, { waitUntil: 'load' });
    game.seen = 0;
    await game.menu();
    await page.goBack({ waitUntil: 'load' });
    assert.equal(page.url(), env.url);
  } finally {
    await game.close();
  }
});

// The toast's ground under its white text, by WCAG's relative luminance.
function contrastOf(toast) {
  const channels = (colour) => colour.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  const luminance = (colour) => {
    const [r, g, b] = channels(colour).map((c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [luminance(toast.color), luminance(toast.background)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

test('the toast: right and wrong each have a colour and a mark, each at 4.5:1 or more', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.click('#start-button');
    const seen = {};
    for (const correct of [true, false]) {
      const study = await game.study();
      await game.clickAt(await game.blockCenter(study.contentBlocks[0]));
      const answers = await game.answers();
      const wanted = reversed(study.contentBlocks[1].text);
      await game.clickAt(await game.blockCenter(answers.contentBlocks.slice(1).find((b) => (b.text === wanted) === correct)));
      const { toastText } = await game.toast();
      seen[toastText] = await game.page.evaluate(() => {
        const toast = document.getElementById('toast');
        const style = getComputedStyle(toast);
        const mark = getComputedStyle(toast, '::before');
        return { color: style.color, background: style.backgroundColor,
          mark: [mark.content, mark.borderTopStyle, mark.backgroundImage].join(' ') };
      });
      await game.until('the toast to pass', (s) => s.toastText === '', { keep: true });
    }
    const right = seen[RIGHT];
    const wrong = seen[WRONG];
    assert.ok(right && wrong, `both toasts seen: ${Object.keys(seen)}`);
    assert.notEqual(right.background, wrong.background, 'each its own colour');
    assert.notEqual(right.mark, wrong.mark, 'each its own mark');
    for (const [which, toast] of [['right', right], ['wrong', wrong]]) {
      const contrast = contrastOf(toast);
      assert.ok(contrast >= 4.5, `${which}: ${toast.color} on ${toast.background} is ${contrast.toFixed(2)}:1`);
    }
  } finally {
    await game.close();
  }
});
