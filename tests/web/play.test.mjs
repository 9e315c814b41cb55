// A whole game played through the page in a real browser, as a player would:
// the digits read from the study text, each answer a press on the canvas where
// the reversed option lies, each next level through the dialog's button. Ends
// on the game summary, the session log's "completed" row and the trial rows
// that add up to it.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/play.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RIGHT, openGame, parseCsv, skipWithoutBuild, startBrowser, tabAround } from './support.mjs';

skipWithoutBuild('browser_play');

const LEVELS = 20;

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

test('a whole game of 100 right answers', { timeout: 8 * 60_000 }, async (t) => {
  const game = await openGame(env, t);
  const page = game.page;
  try {
    await game.menu();
    await page.click('#start-button');
    for (let level = 1; level <= LEVELS; level += 1) {
      for (let question = 1; question <= 5; question += 1) {
        assert.equal(await game.playQuestion(), RIGHT, `level ${level}, question ${question}`);
      }
      if (level === LEVELS) break;
      const summary = await game.dialog('단계를 마쳤습니다');
      assert.deepEqual(summary.modalLines, ['이번 단계 점수 5 / 5']);
      await page.click('#modal-primary');
    }

    await game.dialog('모든 단계를 마쳤습니다');
    assert.equal(await page.locator('#modal-lines').textContent(), '전체 점수 100 / 100');
    assert.equal(await page.locator('#modal-lines').isVisible(), true);
    await tabAround(page, 'game summary', 1);
    await page.click('#modal-primary');
    await game.menu();

    const rows = parseCsv(await game.downloadLog());
    assert.deepEqual(rows.map((row) => row.status), ['completed'], 'the game summary wrote no "stopped" row');
    assert.equal(rows[0].game, 'selvaro_37_digit_span_backward');
    assert.equal(rows[0].correct_actions, '100');
    assert.equal(rows[0].wrong_actions, '0');
    assert.equal(rows[0].score, '100');

    // The trial file beside it: one row per answer, joined to the session by its start.
    const trials = parseCsv(await game.logFile('selvaro_37_digit_span_backward_trials.csv'));
    assert.equal(trials.length, 100);
    assert.deepEqual([...new Set(trials.map((trial) => trial.session_started_at))], [rows[0].started_at]);
    assert.equal(trials.filter((trial) => trial.correct === '1').length, Number(rows[0].correct_actions));
    assert.deepEqual([...new Set(trials.map((trial) => `${trial.chosen_kind} ${trial.input}`))], ['reversed mouse']);
    assert.deepEqual(trials.slice(0, 6).map((trial) => `${trial.level}.${trial.question}`),
      ['1.1', '1.2', '1.3', '1.4', '1.5', '2.1']);
  } finally {
    await game.close();
  }
});
