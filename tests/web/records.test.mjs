// The session log in a real browser: rows kept in IndexedDB survive a reload
// and are appended to, and a log folder that cannot be made does not stop the
// game.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/records.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser } from './support.mjs';

skipWithoutBuild('browser_records');

const LOG_FILE = '/session_logs/selvaro_37_digit_span_backward_sessions.csv';

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// What IndexedDB holds of the log file (the game's own FS.syncfs writes it), or null.
function storedLog(page) {
  return page.evaluate((path) => new Promise((resolve) => {
    const request = indexedDB.open('/session_logs');
    request.onerror = () => resolve(null);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve(null);
        return;
      }
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get(path);
      get.onsuccess = () => {
        db.close();
        resolve(get.result?.contents ? new TextDecoder().decode(get.result.contents) : null);
      };
      get.onerror = () => resolve(null);
    };
  }), LOG_FILE);
}

async function stored(page, rows) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const text = await storedLog(page);
    if (text && parseCsv(text).length >= rows) return parseCsv(text);
    if (Date.now() > deadline) throw new Error(`IndexedDB does not hold ${rows} rows: ${text}`);
    await sleep(100);
  }
}

// From the menu: one question, then Escape back to the menu.
async function playAndStop(game) {
  await game.page.click('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  await game.page.keyboard.press('Escape');
  await game.menu();
}

test('a reload keeps the earlier rows, and the next session is added to them', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await playAndStop(game);
    assert.deepEqual((await stored(game.page, 1)).map((row) => row.status), ['stopped']);

    await game.reload();
    await game.menu();
    const kept = parseCsv(await game.downloadLog());
    assert.deepEqual(kept.map((row) => [row.status, row.correct_actions]), [['stopped', '1']]);

    await playAndStop(game);
    const both = parseCsv(await game.downloadLog());
    assert.deepEqual(both.map((row) => row.status), ['stopped', 'stopped']);
    assert.equal(both[0].started_at, kept[0].started_at);
    assert.equal((await stored(game.page, 2)).length, 2);
  } finally {
    await game.close();
  }
});

test('a log folder that cannot be made is reported and the game plays on', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.evaluate(() => {
      const fs = window.Module.FS;
      fs.unmount('/session_logs');
      fs.rmdir('/session_logs');
      fs.writeFile('/session_logs', 'in the way');
    });
    await game.page.click('#start-button');
    assert.equal(await game.playQuestion(), RIGHT);
    await game.page.keyboard.press('Escape');
    await game.menu();
    assert.ok(game.consoleErrors.some((text) => text.includes('session record could not be saved')),
      `the console says why: ${game.consoleErrors.join(' | ')}`);
    assert.deepEqual(game.problems, [], 'no error escapes to the page');
    const frames = await game.frames();
    await sleep(300);
    assert.ok((await game.frames()) > frames, 'the frame loop still runs');
  } finally {
    await game.close();
  }
});
