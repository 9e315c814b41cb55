// The page itself in a real browser: its strict Content-Security-Policy, texts
// set only as text, real buttons at least 64 px tall, dialogs that say what they
// are and take the focus, enough contrast between every text and its ground, and
// fonts that hold every character the page shows.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/page.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PYTHON, decodePng, openGame, skipWithoutBuild, startBrowser, webDir } from './support.mjs';

skipWithoutBuild('browser_page');

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

test('the page runs under a strict policy and sets every text as text', async () => {
  const html = readFileSync(join(webDir, 'index.html'), 'utf8');
  const policy = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(html)?.[1];
  assert.ok(policy, 'a Content-Security-Policy meta tag');
  const directives = Object.fromEntries(policy.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
  assert.deepEqual(directives['script-src'], ["'self'", "'wasm-unsafe-eval'"]);
  assert.deepEqual(directives['default-src'], ["'self'"]);
  assert.doesNotMatch(policy, /unsafe-inline|'unsafe-eval'/);
  for (const script of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)) {
    assert.match(script[1], /\bsrc=/, 'no inline script');
    assert.equal(script[2].trim(), '');
  }
  assert.doesNotMatch(html, /\sstyle=|\son[a-z]+=/i, 'no inline style or handler attributes');

  const scripts = [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((match) => match[1]);
  assert.ok(scripts.length >= 2, `the page's scripts: ${scripts}`);
  for (const src of scripts) {
    assert.doesNotMatch(readFileSync(join(webDir, src), 'utf8'), /innerHTML|outerHTML|insertAdjacentHTML|document\.write/, src);
  }
});

test('nothing breaks the policy while a game is played', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.click('#start-button');
    await game.playQuestion();
    await game.playQuestion({ correct: false });
    await game.page.keyboard.press('Escape');
    await game.menu();
    assert.ok((await game.downloadLog()).includes('stopped'));
    assert.deepEqual(await game.test('violations'), []);
    assert.deepEqual(game.problems, []);
  } finally {
    await game.close();
  }
});

// Every button on show is a <button> at least 64 CSS pixels tall.
async function checkButtons(page, where) {
  const buttons = await page.evaluate(() => [...document.querySelectorAll('button, [role="button"]')]
    .filter((element) => element.getClientRects().length > 0)
    .map((element) => ({ tag: element.tagName, text: element.textContent, height: element.getBoundingClientRect().height })));
  assert.ok(buttons.length > 0, `${where}: buttons on show`);
  for (const button of buttons) {
    assert.equal(button.tag, 'BUTTON', `${where}: "${button.text}"`);
    assert.ok(button.height >= 64, `${where}: "${button.text}" is ${button.height} px tall`);
  }
  return buttons.map((button) => button.text);
}

for (const viewport of [{ width: 1280, height: 800 }, { width: 768, height: 1024 }]) {
  test(`menu and dialogs at ${viewport.width}x${viewport.height}: real buttons, labelled dialogs, focus`,
    { timeout: 60_000 }, async (t) => {
      const game = await openGame(env, t, { viewport });
      const page = game.page;
      try {
        await game.menu();
        assert.equal(await page.locator('#menu h1').textContent(), 'Tellavo');
        assert.equal(await page.locator('.menu-subtitle').textContent(), '숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.');
        assert.equal(await page.locator('.menu-hint').textContent(), 'I: 게임 안내');
        assert.ok(await page.locator('#download-log').isVisible());
        // 관리 is the family's, opened by a held press (players.js).
        assert.deepEqual(await checkButtons(page, 'menu'), ['시작하기', '게임 안내', '기록 보기', '관리']);

        await page.keyboard.press('KeyI');
        await game.dialog('게임 안내');
        const dialog = page.locator('[role="dialog"]');
        assert.equal(await dialog.isVisible(), true);
        const labelledBy = await dialog.getAttribute('aria-labelledby');
        assert.equal(await page.locator(`#${labelledBy}`).textContent(), '게임 안내');
        assert.equal(await page.locator('#modal-kicker').textContent(), 'GUIDE');
        assert.deepEqual(await checkButtons(page, 'guide'), ['메인으로']);
        assert.equal(await page.evaluate(() => document.activeElement.textContent), '메인으로', 'the button has the focus');

        await page.keyboard.press('Enter');
        await game.menu();
        await page.click('#start-button');
        await game.playLevel(2);
        assert.deepEqual(await checkButtons(page, 'level summary'), ['다음 단계', '메인으로']);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'modal-primary');
        assert.equal(await page.locator('#modal-lines').textContent(), '이번 단계 점수 2 / 5');
      } finally {
        await game.close();
      }
    });
}

function luminance([r, g, b]) {
  const channel = (c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// Each element showing text of its own: its colour, and its ground as
// screenshotted with every text made transparent (the canvas included). The
// game's frames are held meanwhile: a payload between the two steps (the
// feedback toast ends after a second) would put back texts that are not
// transparent, and read a text as its own ground.
async function textsAndGrounds(page) {
  const texts = await page.evaluate(() => {
    window.__test.holdFrames = true;
    const found = [];
    for (const element of document.body.querySelectorAll('*')) {
      const own = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
      const box = element.getBoundingClientRect();
      // A text a screen reader hears but no one sees (1 x 1 and clipped) has no ground.
      if (!own || element.getClientRects().length === 0 || box.width <= 1) continue;
      const style = getComputedStyle(element);
      if (style.visibility === 'hidden' || style.opacity === '0') continue;
      found.push({ text: element.textContent.trim(), color: style.color, x: box.x + box.width / 2, y: box.y + box.height / 2 });
      element.dataset.contrastSaved = element.style.color;
      element.style.color = 'transparent';
    }
    return found;
  });
  const shot = decodePng(await page.screenshot());
  await page.evaluate(() => {
    for (const element of document.querySelectorAll('[data-contrast-saved]')) {
      element.style.color = element.dataset.contrastSaved;
      delete element.dataset.contrastSaved;
    }
    window.__test.releaseFrames();
  });
  return texts.map((entry) => ({ ...entry, rgb: entry.color.match(/\d+/g).slice(0, 3).map(Number),
    ground: shot.at(entry.x, entry.y) }));
}

test('every text on every screen meets WCAG AA contrast with its ground', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  const page = game.page;
  const screens = {
    async menu() { await game.menu(); },
    async guide() {
      await page.keyboard.press('KeyI');
      await game.dialog('게임 안내');
    },
    async study() {
      await page.keyboard.press('Escape');
      await game.menu();
      await page.click('#start-button');
      await game.study({ keep: true });
    },
    async answers() {
      await page.keyboard.press('Space');
      await game.answers({ keep: true });
    },
    async feedback() {
      await page.keyboard.press('Enter');
      await game.toast({ keep: true });
    },
  };
  try {
    let checked = 0;
    for (const [name, reach] of Object.entries(screens)) {
      await reach();
      await page.evaluate(() => document.fonts.ready);
      for (const entry of await textsAndGrounds(page)) {
        const ratio = contrast(entry.rgb, entry.ground);
        assert.ok(ratio >= 4.5, `${name}: "${entry.text}" in rgb(${entry.rgb}) on rgb(${entry.ground}) is ${ratio.toFixed(2)}:1`);
        checked += 1;
      }
    }
    t.diagnostic(`${checked} texts checked`);
    assert.ok(checked >= 15);
  } finally {
    await game.close();
  }
});

test('both page faces load and hold every character the page shows', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  const page = game.page;
  try {
    await game.menu();
    await page.click('#start-button');
    await game.playQuestion({ correct: false });
    const faces = await page.evaluate(async () => {
      const family = '"Tellavo Noto Sans KR"';
      await Promise.all(['400', '700', '800'].map((weight) => document.fonts.load(`${weight} 32px ${family}`, '단계')));
      return [...document.fonts].filter((face) => face.family.includes('Tellavo'))
        .map((face) => `${face.family.includes('Names') ? 'names ' : ''}${face.weight}:${face.status}`);
    });
    // The names face waits for a name that needs it: with no player, it is never fetched.
    assert.deepEqual(faces.sort(), ['400:loaded', '700 800:loaded', 'names 400 800:unloaded']);

    const shown = new Set();
    for (const text of await game.payloadTexts()) {
      JSON.stringify(JSON.parse(text)).split('').forEach((ch) => shown.add(ch));
    }
    (await page.evaluate(() => document.body.innerText)).split('').forEach((ch) => shown.add(ch));
    const wanted = [...shown].filter((ch) => ch.trim() !== '').join('');
    // The build's Python, which carries fontTools (the build cuts the faces with it).
    const files = readdirSync(join(webDir, 'fonts')).filter((name) => /^NotoSansCJKkr-Text-\w+\.[0-9a-f]{10}\.woff$/.test(name));
    assert.equal(files.length, 2, `the page's faces: ${files}`);
    for (const file of files) {
      const script = 'import sys\nfrom fontTools.ttLib import TTFont\ncmap = TTFont(sys.argv[1]).getBestCmap()\n' +
        'print("".join(ch for ch in sys.stdin.read() if ord(ch) not in cmap))';
      const missing = execFileSync(PYTHON, ['-c', script, join(webDir, 'fonts', file)], { input: wanted, encoding: 'utf8' });
      assert.equal(missing.trim(), '', `${file} lacks characters the page shows`);
    }
  } finally {
    await game.close();
  }
});
