// The game's page served by a real hub, joined through its link, sending its
// rows: played with the network cut and restored, with the hub down for a
// whole session and back, for a player the hub then deletes, and with a
// revoked token. After each, the hub holds every row of the device's files
// exactly once.
//
//   TELLAVO_HUB=build/native/hub/tellavo-hub TELLAVO_WEB_DIR=build/web/web node tests/web/hub_sync.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PYTHON, RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser, webDir, within } from './support.mjs';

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

// The hub on `port` (0: any), serving the game's page; resolves once it listens.
async function startHub(port = 0) {
  const hub = spawn(HUB, ['--data', data, '--listen', `127.0.0.1:${port}`, '--web', webDir],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  hub.stderr.on('data', (chunk) => { stderr += chunk; });
  const url = await within(15_000, 'the hub to listen', new Promise((resolve, reject) => {
    let stdout = '';
    hub.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = /on (http:\/\/127\.0\.0\.1:\d+)\//.exec(stdout);
      if (match) resolve(match[1]);
    });
    hub.on('exit', (code) => reject(new Error(`the hub exited (${code}): ${stderr}`)));
  }));
  return {
    url,
    port: Number(new URL(url).port),
    async stop() {
      hub.kill('SIGTERM');
      await within(5000, 'the hub to stop', new Promise((r) => hub.once('exit', r))).catch(() => hub.kill('SIGKILL'));
    },
  };
}

// What the hub's database holds of `player`: rows, and distinct row ids.
function held(player) {
  const script = `import sqlite3, sys, json
db = sqlite3.connect(sys.argv[1])
out = {}
for table in ("sessions", "trials"):
    out[table] = db.execute(f"SELECT COUNT(*), COUNT(DISTINCT device_id || id) FROM {table} WHERE player_id = ?", (sys.argv[2],)).fetchone()
print(json.dumps(out))`;
  return JSON.parse(execFileSync(PYTHON, ['-c', script, join(data, 'hub.sqlite3'), player], { encoding: 'utf8' }));
}

let env;
let hub;
let players;
before(async () => {
  command('centre', 'add', '햇살센터');
  const add = (code, name) => /player ([0-9a-f]{32})/.exec(
    command('player', 'add', '햇살센터', code, '--name', name, '--consent-by', 'resident'))[1];
  players = { minji: add('HS-0001', '김민지'), yeongsu: add('HS-0002', '박영수') };
  hub = await startHub();
  env = await startBrowser();
  env.url = hub.url + '/';  // the hub's page, not the static server's
});
after(async () => {
  await env?.close();
  await hub?.stop();
  rmSync(data, { recursive: true, force: true });
});

async function waitFor(what, check, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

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
async function allArrived(game, player) {
  const device = await rowsOnDevice(game, player);
  await waitFor('the hub to hold every row', () => {
    const at = held(player);
    return at.sessions[0] === device.sessions && at.trials[0] === device.trials;
  }, 60_000);
  const at = held(player);
  assert.deepEqual(at.sessions, [device.sessions, device.sessions], 'each session once');
  assert.deepEqual(at.trials, [device.trials, device.trials], 'each trial once');
  return device;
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

async function hubLine(game) {
  await game.page.click('#progress-button');
  const text = await game.page.locator('.progress-hub-line').textContent();
  await game.page.click('.progress-back');
  return text;
}

test('a joined page sends every row exactly once through cuts, a hub away and a deletion', { timeout: 300_000 }, async (t) => {
  const link = /join link: (\S+)/.exec(command('join-code', '햇살센터', '--base', hub.url))[1];
  env.url = link;
  const game = await openGame(env, t);
  env.url = hub.url + '/';
  await game.page.waitForURL(hub.url + '/', { timeout: 10_000 });
  game.seen = 0;
  await game.menu();
  await game.page.locator('#players:not([hidden])').waitFor({ timeout: 10_000 });
  assert.deepEqual(await game.page.locator('#players .players-name').allTextContents(), ['김민지', '박영수', '손님']);
  const joined = await game.page.evaluate(() => JSON.parse(localStorage.getItem('tellavo-hub-device')));
  assert.match(joined.device_id, /^[0-9a-f]{32}$/);

  await choose(game, '김민지');
  await playOne(game);
  await allArrived(game, players.minji);
  assert.match(await hubLine(game), /^센터에 보냄: 오늘 \d\d:\d\d$/);

  // The network cut: the game plays on, the rows wait, and all arrive once it is back.
  await game.context.setOffline(true);
  await playOne(game);
  await playOne(game);
  await waitFor('the rows to wait', async () => /^아직 보내지 못한 기록 [1-9]\d*개: 연결되면 보냅니다$/.test(await hubLine(game)));
  assert.equal(held(players.minji).sessions[0], 1, 'nothing arrived while cut off');
  await game.context.setOffline(false);
  assert.equal((await allArrived(game, players.minji)).sessions, 3);

  // The hub away for a whole session, then back on its address.
  await hub.stop();
  await playOne(game);
  await sleep(3000);
  hub = await startHub(hub.port);
  assert.equal((await allArrived(game, players.minji)).sessions, 4);

  // A player the hub deleted: the page deletes its own copy too.
  await choose(game, '박영수');
  await playOne(game);
  await allArrived(game, players.yeongsu);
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
  assert.equal(held(players.minji).sessions[0], 4);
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
