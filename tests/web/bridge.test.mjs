// The bridge between game and page in a real browser: the state payloads the
// page receives, the action words it hands back, and a bridge that is late,
// failing or answering oddly.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/bridge.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { PAYLOAD_MEMBERS, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser } from './support.mjs';

skipWithoutBuild('browser_bridge');

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// Waits until the game has run `count` more frames.
async function framesPass(game, count) {
  const start = await game.frames();
  while ((await game.frames()) < start + count) await sleep(20);
}

test('every payload is one line of pure-ASCII JSON with its 17 members in order', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.keyboard.press('KeyI');
    await game.dialog('게임 안내');
    await game.page.keyboard.press('Escape');
    await game.menu();
    await game.page.click('#start-button');
    await game.playLevel(4);

    const texts = await game.payloadTexts();
    assert.ok(texts.length >= 15, `payloads seen: ${texts.length}`);
    for (const text of texts) {
      assert.match(text, /^[\x20-\x7e]*$/, `one line of printable ASCII: ${text}`);
      const state = JSON.parse(text);
      assert.deepEqual(Object.keys(state), PAYLOAD_MEMBERS);
    }
    assert.ok(texts.some((text) => text.includes('"leftLines": ["\\ub2e8\\uacc4 1"')), 'Korean goes out as \\u escapes');
    assert.ok(texts.some((text) => text.includes('"lineHeight": 1.25}')), 'a line height stays 1.25');
    assert.ok(texts.some((text) => text.includes('"lineHeight": 1.15}')), 'an option line height stays 1.15');
  } finally {
    await game.close();
  }
});

test('the menu payload blocks the pointer, carries no text and is sent once', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    const menu = await game.menu();
    assert.equal(menu.blockPointer, true);
    assert.equal(menu.hudVisible, false);
    assert.equal(menu.modalVisible, false);
    for (const [name, value] of Object.entries(menu)) {
      if (typeof value === 'string') assert.equal(value, '', name);
      if (Array.isArray(value)) assert.deepEqual(value, [], name);
    }
    await framesPass(game, 40);
    assert.equal((await game.payloadTexts()).length, 1, 'a still screen sends nothing more');
  } finally {
    await game.close();
  }
});

test('two "next" words queued together advance one level only', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.click('#start-button');
    await game.playLevel();
    const focusBefore = await game.test('focusCalls');
    await game.page.evaluate(() => {
      const next = document.getElementById('modal-primary');
      next.click();
      next.click();
    });
    const study = await game.study();
    assert.deepEqual(study.leftLines, ['단계 2', '문항 1 / 5']);
    await framesPass(game, 20);
    const last = await game.lastState();
    assert.deepEqual(last.leftLines, ['단계 2', '문항 1 / 5'], 'still the first question of level 2');
    assert.equal(await game.test('focusCalls'), focusBefore + 1, 'only the accepted word refocuses the canvas');
  } finally {
    await game.close();
  }
});

test('words that do not belong to the state are dropped', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.click('#start-button');
    await game.study();
    await framesPass(game, 5);
    const sent = (await game.payloadTexts()).length;
    const focusBefore = await game.test('focusCalls');
    await game.page.evaluate(() => window.__test.scripted.push('start', 'next', 'menu', 'restart'));
    await framesPass(game, 20);
    assert.deepEqual(await game.test('scripted'), [], 'each word was fetched');
    assert.equal((await game.payloadTexts()).length, sent, 'the question stayed as it was');
    assert.equal(await game.test('focusCalls'), focusBefore);
  } finally {
    await game.close();
  }
});

test('"menu" on the level summary writes exactly one stopped row', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    assert.equal(await game.downloadLog({ timeout: 1500 }), null, 'no log before the first session');
    assert.equal(await game.page.locator('#download-note').textContent(), '아직 저장된 기록이 없습니다.');
    await game.page.click('#start-button');
    await game.playLevel(3);
    await game.page.click('#modal-secondary');
    await game.menu();
    const rows = parseCsv(await game.downloadLog());
    assert.equal(rows.length, 1);
    assert.equal(rows[0].status, 'stopped');
    assert.equal(rows[0].correct_actions, '3');
    assert.equal(rows[0].wrong_actions, '2');
  } finally {
    await game.close();
  }
});

test('a bridge installed late gets the screen on show', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t, { setup: () => { window.__test.hideBridge = true; } });
  try {
    await framesPass(game, 30);
    assert.equal((await game.payloadTexts()).length, 0, 'no bridge, no payload');
    await game.page.evaluate(() => { window.__test.hideBridge = false; });
    await game.menu();
    assert.equal(await game.page.locator('#menu').isVisible(), true);
    await game.page.click('#start-button');
    await game.study();
  } finally {
    await game.close();
  }
});

test('a setState that throws counts as sent and the game plays on', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t, { setup: () => { window.__test.throwOnSetState = true; } });
  try {
    await game.menu();
    await framesPass(game, 30);
    assert.equal((await game.payloadTexts()).length, 1, 'the failed text is not sent again');
    await game.page.keyboard.press('Space');
    const study = await game.study();
    assert.equal(study.contentBlocks.length, 3);
    assert.equal((await game.payloadTexts()).length, 2);
  } finally {
    await game.close();
  }
});

test('consumeAction answering "", false, 0, null, undefined or 42 is no action', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t, {
    setup: () => {
      // Any other answer counts in its String() form, so this object reads "start".
      window.__test.scripted.push('', false, 0, null, undefined, 42, { toString: () => 'start' });
    },
  });
  try {
    await game.menu();
    await game.study();
    assert.deepEqual(await game.test('scripted'), []);
    assert.equal(await game.test('focusCalls'), 1, 'only the last answer was a word the game took');
  } finally {
    await game.close();
  }
});
