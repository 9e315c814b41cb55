// The game's page served by a real hub, joined through its link, sending its
// rows: played with the network cut and restored, with the hub down for a
// whole session and back, for a player the hub then deletes, with a revoked
// token and after joining again. After each, the hub holds every row of the
// device's files exactly once.
//
//   TELLAVO_HUB=build/native/hub/tellavo-hub TELLAVO_WEB_DIR=build/web/web node tests/web/hub_sync.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PYTHON, RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser, startHub, waitFor, webDir } from
  './support.mjs';

skipWithoutBuild('browser_hub_sync');
const HUB = process.env.TELLAVO_HUB;
if (!HUB || !existsSync(HUB)) {
  console.log('browser_hub_sync: no tellavo-hub given in TELLAVO_HUB');
  process.exit(77);
}

const SESSIONS = 'selvaro_37_digit_span_backward_sessions.csv';
const TRIALS = 'selvaro_37_digit_span_backward_trials.csv';
const data = mkdtempSync(join(tmpdir(), 'tellavo-hub-sync-'));

function command(...words) {
  return execFileSync(HUB, ['--data', data, ...words], { encoding: 'utf8' });
}

// The hub on `port` (0: any), serving the game's page.
const serveHub = (port = 0) => startHub(HUB, ['--data', data, '--listen', `127.0.0.1:${port}`, '--web', webDir]);

// What the hub's database holds of `player` from the page's devices (the
// page's own now, unless given): rows, and distinct row ids.
let pageDevice = '';
function held(player, devices = [pageDevice]) {
  const script = `import sqlite3, sys, json
db = sqlite3.connect(sys.argv[1])
out = {}
for table in ("sessions", "trials"):
    out[table] = db.execute(f"SELECT COUNT(*), COUNT(DISTINCT device_id || id) FROM {table} WHERE player_id = ? AND device_id IN (SELECT value FROM json_each(?))", (sys.argv[2], sys.argv[3])).fetchone()
print(json.dumps(out))`;
  return JSON.parse(execFileSync(PYTHON, ['-c', script, join(data, 'hub.sqlite3'), player, JSON.stringify(devices)],
    { encoding: 'utf8' }));
}

// One session of `player` sent by a tablet of its own, as the hub's API takes it.
async function fromAnotherTablet(player) {
  const code = /join code: (\S+)/.exec(command('join-code', '햇살센터'))[1];
  const post = async (path, body, token) => {
    const response = await fetch(hub.url + path, { method: 'POST', body: JSON.stringify(body),
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: 'Bearer ' + token } : {}) } });
    assert.equal(response.status, 200);
    return response.json();
  };
  const { token } = await post('/api/v1/enrol', { code, device_name: '' });
  const session = { id: 'other-1', player, game: 'selvaro_37_digit_span_backward', status: 'completed',
    started_at: '2026-01-05T10:00:00', ended_at: '2026-01-05T10:05:00', duration_seconds: 300, language: 'ko',
    levels_cleared: 1, correct_actions: 5, wrong_actions: 0, hints_used: 0, restarts: 0, score: 5 };
  assert.deepEqual((await post('/api/v1/batch', { sessions: [session], trials: [], waiting: 0 }, token)).taken, ['other-1']);
}

// The ids the hub holds for `player`'s sessions from the page's device.
function sessionIds(player) {
  const script = `import sqlite3, sys
for (row_id,) in sqlite3.connect(sys.argv[1]).execute("SELECT id FROM sessions WHERE player_id = ? AND device_id = ?", (sys.argv[2], sys.argv[3])):
    print(row_id)`;
  return execFileSync(PYTHON, ['-c', script, join(data, 'hub.sqlite3'), player, pageDevice], { encoding: 'utf8' }).split('\n').filter(Boolean);
}

// A row's id as every device makes it, worked out here on its own.
function rowId(device, player, kind, row, occurrence) {
  return createHash('sha256').update(['tellavo-row-1', device, player, kind, row, String(occurrence)].join('\n'))
    .digest('hex').slice(0, 32);
}

let env;
let hub;
let players;
before(async () => {
  command('centre', 'add', '햇살센터');
  const add = (code, name) => /player ([0-9a-f]{32})/.exec(
    command('player', 'add', '햇살센터', code, '--name', name, '--consent-by', 'resident'))[1];
  players = { minji: add('HS-0001', '김민지'), yeongsu: add('HS-0002', '박영수') };
  hub = await serveHub();
  env = await startBrowser();
  env.url = hub.url + '/';  // the hub's page, not the static server's
});
after(async () => {
  await env?.close();
  await hub?.stop();
  rmSync(data, { recursive: true, force: true });
});

function file(game, player, name) {
  return game.page.evaluate((path) => {
    const fs = window.Module.FS;
    return fs.analyzePath(path).exists ? new TextDecoder().decode(fs.readFile(path)) : null;
  }, `/session_logs/players/${player}/${name}`);
}

// The keys of the page's record storage under `folder`.
function storedKeys(game, folder) {
  return game.page.evaluate((under) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/session_logs');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const keys = open.result.transaction(['FILE_DATA']).objectStore('FILE_DATA')
        .getAllKeys(IDBKeyRange.bound(under, under + '\uffff'));
      keys.onsuccess = () => { open.result.close(); resolve(keys.result); };
      keys.onerror = () => reject(keys.error);
    };
  }), folder);
}

async function rowsOnDevice(game, player) {
  const count = async (name) => {
    const text = await file(game, player, name);
    return text === null ? 0 : parseCsv(text).length;
  };
  return { sessions: await count(SESSIONS), trials: await count(TRIALS) };
}

// Every row of the device's files at the hub, each once.
async function allArrived(game, player, devices = [pageDevice]) {
  const device = await rowsOnDevice(game, player);
  await waitFor('the hub to hold every row', () => {
    const at = held(player, devices);
    return at.sessions[0] === device.sessions && at.trials[0] === device.trials;
  }, 60_000);
  const at = held(player, devices);
  assert.deepEqual(at.sessions, [device.sessions, device.sessions], 'each session once');
  assert.deepEqual(at.trials, [device.trials, device.trials], 'each trial once');
  return device;
}

// Appends to `player`'s trial file a copy of its last row with one field
// longer than the hub stores.
function damageTrials(game, player) {
  return game.page.evaluate((path) => {
    const fs = window.Module.FS;
    const text = new TextDecoder().decode(fs.readFile(path));
    const rows = text.split('\r\n').filter(Boolean);
    const fields = rows[rows.length - 1].split(',');
    fields[fields.length - 2] = 'x'.repeat(300);
    fs.writeFile(path, text + fields.join(',') + '\r\n');
  }, `/session_logs/players/${player}/${TRIALS}`);
}

async function choose(game, name) {
  if (await game.page.locator('#players').isHidden()) await game.page.click('.players-switch');
  await game.page.locator('#players .players-tile', { hasText: name }).click();
}

// One question, then Escape: a stopped session of one trial.
async function playOne(game) {
  await game.page.click('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  await game.page.keyboard.press('Escape');
  await game.menu();
}

// The progress view's line of how sending goes.
async function hubLine(game) {
  await game.page.click('#progress-button');
  const text = await game.page.locator('.progress-hub-status').textContent();
  await game.page.click('.progress-back');
  return text;
}

// Which record the progress view shows, once the hub has answered or failed to, and its sessions.
async function shownRecord(game) {
  await game.page.click('#progress-button');
  const source = game.page.locator('.progress-hub-source');
  await waitFor('the record named', async () => (await source.textContent()) !== '');
  const shown = { source: await source.textContent(), rows: await game.page.locator('.progress-table tbody tr').count() };
  await game.page.click('.progress-back');
  return shown;
}

// From the join page through a new link to the game's menu.
async function joinAgain(game) {
  await game.page.goto(/join link: (\S+)/.exec(command('join-code', '햇살센터', '--base', hub.url))[1]);
  await game.page.locator('#told', { hasText: '센터에 연결했습니다: 햇살센터' }).waitFor({ timeout: 10_000 });
  await toGame(game);
}

async function toGame(game) {
  await Promise.all([game.page.waitForEvent('load', { timeout: 10_000 }), game.page.click('#to-game')]);
  game.seen = 0;
  await game.menu();
}

test('a joined page sends every row exactly once through cuts, a hub away, a deletion and a new join', { timeout: 300_000 }, async (t) => {
  const link = /join link: (\S+)/.exec(command('join-code', '햇살센터', '--base', hub.url))[1];
  env.url = link;
  const game = await openGame(env, t);
  env.url = hub.url + '/';
  await toGame(game);
  await game.page.locator('#players:not([hidden])').waitFor({ timeout: 10_000 });
  assert.deepEqual(await game.page.locator('#players .players-name').allTextContents(), ['김민지', '박영수', '손님']);
  const joined = await game.page.evaluate(() => JSON.parse(localStorage.getItem('tellavo-hub-device')));
  assert.match(joined.device_id, /^[0-9a-f]{32}$/);
  pageDevice = joined.device_id;

  await choose(game, '김민지');
  await playOne(game);
  await allArrived(game, players.minji);
  const firstRow = (await file(game, players.minji, SESSIONS)).split('\r\n')[1];
  assert.deepEqual(sessionIds(players.minji), [rowId(pageDevice, players.minji, 'sessions', firstRow, 0)]);
  assert.match(await hubLine(game), /^센터에 보냄: 오늘 \d\d:\d\d$/);
  // The same resident on another tablet: the progress view shows both tablets' sessions.
  await fromAnotherTablet(players.minji);
  assert.deepEqual(await shownRecord(game), { source: '센터의 기록입니다.', rows: 2 });

  // The network cut: the game plays on, the rows wait, and all arrive once it is back.
  await game.context.setOffline(true);
  await playOne(game);
  await playOne(game);
  await waitFor('the rows to wait', async () => /^아직 보내지 못한 기록 [1-9]\d*개: 연결되면 보냅니다$/.test(await hubLine(game)));
  assert.equal(held(players.minji).sessions[0], 1, 'nothing arrived while cut off');
  assert.deepEqual(await shownRecord(game), { source: '센터에 연결되지 않아 이 기기의 기록을 보여 드립니다.', rows: 3 });
  await game.context.setOffline(false);
  assert.equal((await allArrived(game, players.minji)).sessions, 3);

  // The hub away for a whole session, then back on its address.
  await hub.stop();
  await playOne(game);
  await sleep(3000);
  hub = await serveHub(hub.port);
  assert.equal((await allArrived(game, players.minji)).sessions, 4);

  // A player the hub deleted: the page deletes its own copy too.
  await choose(game, '박영수');
  await playOne(game);
  await allArrived(game, players.yeongsu);
  // A damaged row the hub can't store (a field longer than it keeps) stays
  // here, and the rows after it still go.
  await damageTrials(game, players.yeongsu);
  await playOne(game);
  const damaged = await rowsOnDevice(game, players.yeongsu);
  await waitFor('the rows after the damaged one to arrive', () => held(players.yeongsu).trials[0] === damaged.trials - 1, 60_000);
  assert.deepEqual(held(players.yeongsu).trials, [damaged.trials - 1, damaged.trials - 1]);
  await waitFor('the line to count the damaged row alone', async () =>
    /^센터에 보냄: 오늘 \d\d:\d\d · 센터가 받지 않은 기록: 1개$/.test(await hubLine(game)));
  command('player', 'delete', players.yeongsu);
  await playOne(game);
  await waitFor('the deleted player gone from the page', async () =>
    !(await game.page.locator('#players .players-name').allTextContents()).includes('박영수'));
  await waitFor('their files gone from memory', async () => (await file(game, players.yeongsu, SESSIONS)) === null);
  await waitFor('their files gone from the storage', async () =>
    (await storedKeys(game, `/session_logs/players/${players.yeongsu}`)).length === 0);
  assert.deepEqual(held(players.yeongsu).sessions, [0, 0]);

  // A revoked device: its rows stay, and the line asks for a new join.
  command('device', 'revoke', joined.device_id);
  await choose(game, '김민지');
  await playOne(game);
  await waitFor('the line to ask for a new join', async () => (await hubLine(game)) === '이 기기를 센터에 다시 연결해 주세요.');
  assert.equal((await rowsOnDevice(game, players.minji)).sessions, 5, 'the row stays on the device');
  const heldBefore = held(players.minji);
  assert.equal(heldBefore.sessions[0], 4);

  // Joined again through a new link: a new device, which sends only what the revoked one could not.
  const revoked = pageDevice;
  await joinAgain(game);
  await choose(game, '김민지');
  const rejoined = await game.page.evaluate(() => JSON.parse(localStorage.getItem('tellavo-hub-device')));
  assert.deepEqual(rejoined.earlier, [revoked]);
  pageDevice = rejoined.device_id;
  const device = await allArrived(game, players.minji, [revoked, pageDevice]);
  const lastRow = (await file(game, players.minji, SESSIONS)).split('\r\n')[5];
  assert.deepEqual(sessionIds(players.minji), [rowId(pageDevice, players.minji, 'sessions', lastRow, 0)]);
  assert.equal(held(players.minji).trials[0], device.trials - heldBefore.trials[0]);
  assert.match(await hubLine(game), /^센터에 보냄: 오늘 \d\d:\d\d$/);
  assert.deepEqual(game.problems, []);
  await game.close();
});

test('a used or unknown code is refused plainly', { timeout: 60_000 }, async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(hub.url + '/join/ABCD-1234');
  await page.locator('#told', { hasText: '연결하지 못했습니다. 새 연결 코드를 받아 주세요.' }).waitFor({ timeout: 10_000 });
  assert.equal(await page.evaluate(() => localStorage.getItem('tellavo-hub-device')), null);
  await context.close();
});
