// Players in a real browser: a family member adds two players on the page,
// typing Hangul into the page's field (held "관리" press first); the page then
// opens on "누가 하시나요?"; each player and the guest play one question, and
// each folder holds only its own rows; a rename keeps the records, and a
// removal asked twice deletes them from the page's storage.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/players.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, openGame, parseCsv, skipWithoutBuild, sleep, startBrowser, waitFor } from './support.mjs';

skipWithoutBuild('browser_players');

const SESSIONS = 'selvaro_37_digit_span_backward_sessions.csv';
const TRIALS = 'selvaro_37_digit_span_backward_trials.csv';

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function players(game) {
  return game.page.evaluate(() => window.__tellavoPlayersState || null);
}

// Holds "관리" down long enough to open the management.
async function openManagement(game, where) {
  const button = game.page.locator(where + ' .players-manage').first();
  await button.hover();
  await game.page.mouse.down();
  await sleep(1700);
  await game.page.mouse.up();
  await game.page.locator('#players-admin:not([hidden])').waitFor({ timeout: 5000 });
}

async function addPlayer(game, name) {
  await game.page.click('#players-admin .players-add');
  const field = game.page.locator('#players-admin .players-input');
  await field.waitFor();
  await field.pressSequentially(name);  // typed, as a keyboard would
  await game.page.keyboard.press('Enter');
  await waitFor(`${name} in the list`, async () =>
    (await game.page.locator('#players-admin .players-card .dialog-title').textContent().catch(() => '')) === name + ' 님');
  await game.page.click('#players-admin .players-card .button.primary');  // back to the list
}

function file(game, folder, name) {
  return game.page.evaluate((path) => {
    const fs = window.Module.FS;
    return fs.analyzePath(path).exists ? new TextDecoder().decode(fs.readFile(path)) : null;
  }, `/session_logs/${folder}${name}`);
}

async function playOne(game) {
  await game.page.click('#start-button');
  assert.equal(await game.playQuestion(), RIGHT);
  await game.page.keyboard.press('Escape');
  await game.menu();
}

test('two players and the guest each keep their own records, and a removal deletes them', { timeout: 180_000 }, async (t) => {
  const game = await openGame(env, t);
  await game.menu();
  assert.ok(await game.page.locator('#players').isHidden(), 'no player screen without players');
  await openManagement(game, '#menu');
  await addPlayer(game, '영희');
  await addPlayer(game, '똠');
  await game.page.click('#players-admin .players-admin-header .button');
  const list = await waitFor('two players', async () => {
    const state = await players(game);
    return state && state.players.length === 2 ? state : null;
  });
  const [yeonghui, ttom] = list.players;

  // A reload opens on the player screen.
  await game.reload();
  await game.menu();
  await game.page.locator('#players:not([hidden])').waitFor({ timeout: 10_000 });
  assert.deepEqual(await game.page.locator('#players .players-name').allTextContents(), ['영희', '똠', '손님']);
  // The names face, fetched for the names shown (똠 lies outside the page's own faces).
  const namesFace = await game.page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].find((face) => face.family.includes('Names'))?.status;
  });
  assert.equal(namesFace, 'loaded');

  for (const [index, folder] of [[0, `players/${yeonghui.id}/`], [1, `players/${ttom.id}/`], [2, '']]) {
    if (index > 0) await game.page.click('.players-switch');
    await game.page.locator('#players .players-tile').nth(index).click();
    await waitFor('the player chosen', async () => (await players(game)).current === [yeonghui.id, ttom.id, ''][index]);
    await playOne(game);
    await waitFor(`a row in ${folder || 'the guest folder'}`, async () => (await file(game, folder, SESSIONS)) !== null);
  }
  for (const folder of [`players/${yeonghui.id}/`, `players/${ttom.id}/`, '']) {
    const sessions = parseCsv(await file(game, folder, SESSIONS));
    const trials = parseCsv(await file(game, folder, TRIALS));
    assert.equal(sessions.length, 1, `one session in ${folder || 'the guest folder'}`);
    assert.equal(trials.length, 1, `one trial in ${folder || 'the guest folder'}`);
    assert.equal(trials[0].session_started_at, sessions[0].started_at, 'the trial belongs to that session');
  }

  // Rename keeps the records; removal asks twice and deletes them.
  await game.page.click('.players-switch');
  await openManagement(game, '#players');
  await game.page.locator('#players-admin .players-tile').nth(1).click();
  await game.page.click('text=이름 바꾸기');
  await game.page.locator('#players-admin .players-input').fill('똠이');
  await game.page.keyboard.press('Enter');
  await waitFor('the new name', async () => (await players(game)).players[1].name === '똠이');
  assert.equal((await players(game)).players[1].id, ttom.id);
  assert.notEqual(await file(game, `players/${ttom.id}/`, SESSIONS), null);
  await game.page.click('text=기록 지우기');
  await game.page.locator('#players-admin .players-card >> text=지우기 전에').waitFor();
  await game.page.click('#players-admin .players-card .button.danger');
  assert.notEqual(await file(game, `players/${ttom.id}/`, SESSIONS), null, 'still there after the first answer');
  await game.page.click('#players-admin .players-card .button.danger');
  await waitFor('one player left', async () => (await players(game)).players.length === 1);
  assert.equal(await file(game, `players/${ttom.id}/`, SESSIONS), null);
  assert.notEqual(await file(game, '', SESSIONS), null, 'the guest record stays');

  // Gone from the browser's storage too: the next visit has neither the player nor their files.
  await sleep(500);
  await game.reload();
  await game.menu();
  await waitFor('the list after the reload', async () => (await players(game))?.players.length === 1);
  assert.equal(await file(game, `players/${ttom.id}/`, SESSIONS), null);
  assert.notEqual(await file(game, `players/${yeonghui.id}/`, SESSIONS), null);
  assert.notEqual(await file(game, '', SESSIONS), null);
  assert.deepEqual(game.problems, []);
  await game.close();
});
