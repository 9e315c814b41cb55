// The session log in a real browser: rows kept in IndexedDB survive a reload
// and are appended to, a session cut off by a reload or a closed tab leaves
// its row at the next load, and a log folder that cannot be made does not
// stop the game. Two pages of one browser profile keep both sessions and
// every trial row, and rows that IndexedDB (or IndexedDB and localStorage
// both) refused are written once the storage works again, the player told
// once, calmly, on the page.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/records.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { GamePage, RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser } from './support.mjs';

skipWithoutBuild('browser_records');

const LOG_FILE = '/session_logs/selvaro_37_digit_span_backward_sessions.csv';
const TRIAL_FILE = 'selvaro_37_digit_span_backward_trials.csv';
const TRIAL_PATH = `/session_logs/${TRIAL_FILE}`;
const RECORDS_WAIT = '기록을 저장하지 못했습니다. 저장할 수 있게 되면 다시 저장합니다.';

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// What IndexedDB holds of a log file (the session log unless told), or null.
function storedLog(page, file = LOG_FILE) {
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
  }), file);
}

async function stored(page, rows, file = LOG_FILE) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const text = await storedLog(page, file);
    if (text && parseCsv(text).length >= rows) return parseCsv(text);
    if (Date.now() > deadline) throw new Error(`IndexedDB does not hold ${rows} rows of ${file}: ${text}`);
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
  ['a reload whose old page ends late', (game) => game.reloadEndingLate(env)],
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

// A second page of the game in the same browser profile, instrumented as
// openGame's pages are: closeAndReopen puts the game into a page of the context.
async function secondPage(first, t) {
  const second = new GamePage(first.context, await first.context.newPage(), t);
  await second.closeAndReopen(env);
  return second;
}

async function startGame(game) {
  await game.menu();
  await game.page.click('#start-button');
}

async function stop(game) {
  await game.page.keyboard.press('Escape');
  await game.menu();
}

test('two pages of one profile keep both sessions and every trial row', { timeout: 120_000 }, async (t) => {
  const a = await openGame(env, t);
  let b;
  try {
    await startGame(a);
    assert.equal(await a.playQuestion(), RIGHT);
    assert.equal(await a.playQuestion(), RIGHT);
    await stored(a.page, 2, TRIAL_PATH);

    b = await secondPage(a, t);
    await startGame(b);
    assert.equal(await b.playQuestion(), RIGHT);
    await stop(b);
    await stored(b.page, 1);

    assert.equal(await a.playQuestion(), RIGHT);
    await stop(a);
    await stored(a.page, 2);

    await b.reload();
    await b.menu();
    const sessions = parseCsv(await b.downloadLog());
    assert.deepEqual(sessions.map((row) => [row.status, row.correct_actions]).sort(),
      [['stopped', '1'], ['stopped', '3']]);
    const trials = parseCsv(await b.logFile(TRIAL_FILE));
    for (const session of sessions) {
      assert.equal(trials.filter((trial) => trial.session_started_at === session.started_at).length,
        Number(session.correct_actions), `the trial rows of ${session.started_at}`);
    }
    assert.equal(trials.length, 4);
    assert.equal((await stored(b.page, 2)).length, 2);
    assert.equal((await stored(b.page, 4, TRIAL_PATH)).length, 4);
  } finally {
    await b?.page.close();
    await a.close();
  }
});

// Makes the storages refuse while window.__refuse says so: IndexedDB's put
// with a full quota, and localStorage's setItem too when asked.
function refuseStorage(alsoLocalStorage) {
  window.__refuse = true;
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (...args) {
    if (window.__refuse) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    return put.apply(this, args);
  };
  if (!alsoLocalStorage) return;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (...args) {
    if (window.__refuse) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    return setItem.apply(this, args);
  };
}

for (const [what, alsoLocalStorage] of [
  ['IndexedDB refuses', false],
  ['IndexedDB and localStorage both refuse', true],
]) {
  test(`${what}: the rows are written once the storage works again, and the page says so once`,
    { timeout: 120_000 }, async (t) => {
      const game = await openGame(env, t);
      try {
        await game.menu();
        await game.page.evaluate(refuseStorage, alsoLocalStorage);
        await game.page.click('#start-button');
        for (let i = 0; i < 3; i += 1) assert.equal(await game.playQuestion(), RIGHT);
        await stop(game);

        const notice = game.page.locator('#record-notice');
        await notice.waitFor({ state: 'visible', timeout: 10_000 });
        assert.equal(await notice.textContent(), RECORDS_WAIT);
        assert.equal(await storedLog(game.page), null, 'nothing stored yet');

        // The storage works again; the page closes soon after, as a player may.
        await game.page.evaluate(() => { window.__refuse = false; });
        await game.reload();
        await game.menu();
        const sessions = parseCsv(await game.downloadLog());
        assert.deepEqual(sessions.map((row) => [row.status, row.correct_actions]), [['stopped', '3']]);
        const trials = parseCsv(await game.logFile(TRIAL_FILE));
        assert.deepEqual(trials.map((trial) => [trial.session_started_at, trial.question]),
          [1, 2, 3].map((question) => [sessions[0].started_at, String(question)]));
        await stored(game.page, 1);
        assert.equal((await stored(game.page, 3, TRIAL_PATH)).length, 3);
        assert.equal(await notice.isVisible(), false, 'a new visit has nothing to tell');
        assert.deepEqual(game.problems, []);
      } finally {
        await game.close();
      }
    });
}

// Without a reload: the page tries again by itself and keeps the rows once
// the storage takes them, and the journal then goes.
test('a page that stays open writes the refused rows when the storage works again', { timeout: 90_000 },
  async (t) => {
    const game = await openGame(env, t);
    try {
      await game.menu();
      await game.page.evaluate(refuseStorage, true);
      await game.page.click('#start-button');
      assert.equal(await game.playQuestion(), RIGHT);
      await stop(game);
      await game.page.locator('#record-notice').waitFor({ state: 'visible', timeout: 10_000 });
      await game.page.evaluate(() => { window.__refuse = false; });
      assert.equal((await stored(game.page, 1)).length, 1);
      assert.equal((await stored(game.page, 1, TRIAL_PATH)).length, 1);
      const deadline = Date.now() + 5000;
      while ((await game.page.evaluate(() => Object.keys(localStorage).length)) && Date.now() < deadline) await sleep(100);
      assert.deepEqual(await game.page.evaluate(() => Object.keys(localStorage)), [], 'no journal is left');
    } finally {
      await game.close();
    }
  });
