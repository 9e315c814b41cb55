// The records when the storage is shared or refuses: two pages of one
// browser profile keep both sessions and every trial row, and rows that
// IndexedDB (or IndexedDB and localStorage both) refused are written once the
// storage works again, the player told once, calmly, on the page.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/storage.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { GamePage, RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser } from './support.mjs';

skipWithoutBuild('browser_storage');

const GAME = 'selvaro_37_digit_span_backward';
const LOG_PATH = `/session_logs/${GAME}_sessions.csv`;
const TRIAL_PATH = `/session_logs/${GAME}_trials.csv`;
const RECORDS_WAIT = '기록을 저장하지 못했습니다. 저장할 수 있게 되면 다시 저장합니다.';

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// What IndexedDB holds of a log file, as rows; [] when it holds none.
async function storedRows(page, path) {
  const text = await page.evaluate((wanted) => new Promise((resolve) => {
    const request = indexedDB.open('/session_logs');
    request.onerror = () => resolve(null);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve(null);
        return;
      }
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get(wanted);
      get.onsuccess = () => {
        db.close();
        resolve(get.result?.contents ? new TextDecoder().decode(get.result.contents) : null);
      };
      get.onerror = () => resolve(null);
    };
  }), path);
  return text ? parseCsv(text) : [];
}

async function untilStored(page, path, rows) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const stored = await storedRows(page, path);
    if (stored.length >= rows) return stored;
    if (Date.now() > deadline) throw new Error(`IndexedDB holds ${stored.length} rows of ${path}, not ${rows}`);
    await sleep(100);
  }
}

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
    await untilStored(a.page, TRIAL_PATH, 2);

    b = await secondPage(a, t);
    await startGame(b);
    assert.equal(await b.playQuestion(), RIGHT);
    await stop(b);
    await untilStored(b.page, LOG_PATH, 1);

    assert.equal(await a.playQuestion(), RIGHT);
    await stop(a);
    await untilStored(a.page, LOG_PATH, 2);

    await b.reload();
    await b.menu();
    const sessions = parseCsv(await b.downloadLog());
    assert.deepEqual(sessions.map((row) => [row.status, row.correct_actions]).sort(),
      [['stopped', '1'], ['stopped', '3']]);
    const trials = parseCsv(await b.logFile(`${GAME}_trials.csv`));
    for (const session of sessions) {
      assert.equal(trials.filter((trial) => trial.session_started_at === session.started_at).length,
        Number(session.correct_actions), `the trial rows of ${session.started_at}`);
    }
    assert.equal(trials.length, 4);
    assert.equal((await storedRows(b.page, LOG_PATH)).length, 2);
    assert.equal((await storedRows(b.page, TRIAL_PATH)).length, 4);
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
        assert.deepEqual(await storedRows(game.page, LOG_PATH), [], 'nothing stored yet');

        // The storage works again; the page closes soon after, as a player may.
        await game.page.evaluate(() => { window.__refuse = false; });
        await game.reload();
        await game.menu();
        const sessions = parseCsv(await game.downloadLog());
        assert.deepEqual(sessions.map((row) => [row.status, row.correct_actions]), [['stopped', '3']]);
        const trials = parseCsv(await game.logFile(`${GAME}_trials.csv`));
        assert.deepEqual(trials.map((trial) => [trial.session_started_at, trial.question]),
          [1, 2, 3].map((question) => [sessions[0].started_at, String(question)]));
        await untilStored(game.page, LOG_PATH, 1);
        assert.equal((await untilStored(game.page, TRIAL_PATH, 3)).length, 3);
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
      assert.equal((await untilStored(game.page, LOG_PATH, 1)).length, 1);
      assert.equal((await untilStored(game.page, TRIAL_PATH, 1)).length, 1);
      const deadline = Date.now() + 5000;
      while ((await game.page.evaluate(() => Object.keys(localStorage).length)) && Date.now() < deadline) await sleep(100);
      assert.deepEqual(await game.page.evaluate(() => Object.keys(localStorage)), [], 'no journal is left');
    } finally {
      await game.close();
    }
  });
