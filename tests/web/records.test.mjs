// The session log in a real browser: rows kept in IndexedDB survive a reload
// and are appended to, a session cut off by a reload or a closed tab leaves
// its row at the next load, and a log folder that cannot be made does not
// stop the game.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/records.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser } from './support.mjs';

skipWithoutBuild('browser_records');

const LOG_FILE = '/session_logs/selvaro_37_digit_span_backward_sessions.csv';
const TRIAL_FILE = 'selvaro_37_digit_span_backward_trials.csv';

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

// The page goes away in the middle of a game: one "stopped" row, ended at the
// last answer, after the next load, kept in IndexedDB and downloadable; its
// trial rows add up to it. A further load adds nothing.
for (const [how, leave] of [
  ['a reload', (game) => game.reload()],
  ['closing the page', (game) => game.closeAndReopen(env)],
]) {
  test(`${how} in the middle of a game leaves one stopped row at the next load`, { timeout: 90_000 }, async (t) => {
    const game = await openGame(env, t);
    try {
      await game.menu();
      await game.page.click('#start-button');
      assert.equal(await game.playQuestion(), RIGHT);
      assert.notEqual(await game.playQuestion({ correct: false }), RIGHT);
      await game.study();
      await leave(game);
      await game.menu();
      const rows = parseCsv(await game.downloadLog());
      assert.deepEqual(rows.map((row) => [row.status, row.correct_actions, row.wrong_actions, row.score]),
        [['stopped', '1', '1', '1']]);
      assert.equal((await stored(game.page, 1)).length, 1);
      const trials = parseCsv(await game.logFile(TRIAL_FILE));
      assert.deepEqual(trials.map((trial) => [trial.session_started_at, trial.correct]),
        [[rows[0].started_at, '1'], [rows[0].started_at, '0']]);
      assert.equal(rows[0].ended_at, trials[1].answered_at);

      await game.reload();
      await game.menu();
      assert.equal(parseCsv(await game.downloadLog()).length, 1, 'written once');
      assert.deepEqual(await game.page.evaluate(() => Object.keys(localStorage)), [], 'no journal is left');
    } finally {
      await game.close();
    }
  });
}

// The storage refuses the journal while the game is played (a full quota);
// it takes it as the page is hidden, and the next load writes the row.
test('the journal is kept again as the page is hidden', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await game.page.evaluate(() => {
      const setItem = Storage.prototype.setItem;
      window.__refuseStorage = true;
      Storage.prototype.setItem = function (key, value) {
        if (window.__refuseStorage) throw new DOMException('full', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };
      window.addEventListener('pagehide', () => { window.__refuseStorage = false; }, { capture: true });
    });
    await game.page.click('#start-button');
    assert.equal(await game.playQuestion(), RIGHT);
    assert.deepEqual(await game.page.evaluate(() => Object.keys(localStorage)), [], 'refused while playing');
    assert.ok(game.consoleErrors.some((text) => text.includes('journal')), game.consoleErrors.join(' | '));
    await game.reload();
    await game.menu();
    const rows = parseCsv(await game.downloadLog());
    assert.deepEqual(rows.map((row) => [row.status, row.correct_actions]), [['stopped', '1']]);
  } finally {
    await game.close();
  }
});

// IndexedDB answers too late on one visit, so the game starts without the
// stored logs; saving then would replace them with that visit's rows alone.
test('a visit whose stored logs never loaded replaces none of them', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t, {
    setup: () => {
      const visit = Number(sessionStorage.getItem('visit') || '0') + 1;
      sessionStorage.setItem('visit', String(visit));
      if (visit !== 2) return;
      const open = indexedDB.open.bind(indexedDB);
      let first = true;
      indexedDB.open = (...args) => {
        if (!first) return open(...args);
        first = false;
        return {};  // the loading visit's request never answers
      };
    },
  });
  try {
    await game.menu();
    await playAndStop(game);
    await stored(game.page, 1);
    await game.reload();
    await game.menu({ timeout: 20_000 });
    await playAndStop(game);
    await sleep(500);
    await game.reload();
    await game.menu();
    const rows = parseCsv(await game.downloadLog());
    assert.deepEqual(rows.map((row) => [row.status, row.correct_actions]), [['stopped', '1'], ['stopped', '1']]);
    assert.equal((await stored(game.page, 2)).length, 2);
  } finally {
    await game.close();
  }
});

test('a row after a torn last line starts on a line of its own', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    const torn = 'game,status,started_at,ended_at,duration_seconds,language,levels_cleared,correct_actions,'
      + 'wrong_actions,hints_used,restarts,score\r\nselvaro_37_digit_span_backward,completed,2025-03-05T14:03:07,2025-03-05T14:1';
    await game.page.evaluate(([path, text]) => window.Module.FS.writeFile(path, text), [LOG_FILE, torn]);
    await playAndStop(game);
    const text = await game.downloadLog();
    assert.ok(text.startsWith(torn + '\r\n'), 'the torn line stays as it was');
    const rows = parseCsv(text);
    assert.equal(rows.length, 2);
    assert.deepEqual([rows[1].game, rows[1].status, rows[1].correct_actions, rows[1].score],
      ['selvaro_37_digit_span_backward', 'stopped', '1', '1']);
  } finally {
    await game.close();
  }
});

test('a damaged journal writes no row, says so once, and is set aside', { timeout: 60_000 }, async (t) => {
  const key = 'tellavo:selvaro_37_digit_span_backward:open_session:dead:1';
  const game = await openGame(env, t, {
    setup: (name) => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem(name, 'game,status\r\ngarbage');
      }
    },
    setupArg: key,
  });
  try {
    await game.menu();
    assert.equal(await game.downloadLog(), null, 'no row');
    const said = game.consoleErrors.filter((text) => text.includes('damaged'));
    assert.equal(said.length, 1, said.join(' | '));
    assert.deepEqual(await game.page.evaluate(() => Object.keys(localStorage)),
      ['tellavo:selvaro_37_digit_span_backward:damaged_session:dead:1']);
    await game.page.click('#start-button');
    assert.equal(await game.playQuestion(), RIGHT);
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
