// The page's progress view in a real browser: drawn from the game's own
// summary of the files in its storage, with nothing to show, with a small
// set of records, after two sessions played, and printed on A4.
//
//   TELLAVO_WEB_DIR=build/web/web node tests/web/progress.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { decodePng, openGame, repo, skipWithoutBuild, startBrowser } from './support.mjs';

skipWithoutBuild('browser_progress');

const GAME = 'selvaro_37_digit_span_backward';
const SESSIONS_FILE = `/session_logs/${GAME}_sessions.csv`;
const TRIALS_FILE = `/session_logs/${GAME}_trials.csv`;
const SESSION_HEADER = 'game,status,started_at,ended_at,duration_seconds,language,levels_cleared,correct_actions,' +
  'wrong_actions,hints_used,restarts,score\r\n';
const TRIAL_HEADER = 'game,session_started_at,level,question,digits,length,options,chosen,chosen_kind,correct,' +
  'study_ms,answer_ms,input,answered_at\r\n';
const SHOTS = join(repo, 'build', 'screenshots');

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const pad = (n) => String(n).padStart(2, '0');
const stamp = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:00`;

function sessionRow(started, correct, wrong) {
  return `${GAME},completed,${stamp(started)},${stamp(started)},600,ko,0,${correct},${wrong},0,0,${correct}\r\n`;
}

// One level's answers: R right, A as shown, S swapped, T rotated.
function levelRows(started, level, length, answers) {
  const digits = Array.from({ length }, (_, i) => i + 1).join('-');
  const kinds = { R: 'reversed', A: 'as_shown', S: 'swapped', T: 'rotated' };
  return [...answers].map((a, q) => `${GAME},${stamp(started)},${level},${q + 1},${digits},${length},` +
    `1-2 | 2-1 | 3-1 | 1-3,1,${kinds[a]},${a === 'R' ? 1 : 0},3000,${1500 + 100 * q},mouse,${stamp(started)}\r\n`).join('');
}

// Three days of records ending today: 12 sessions, the last with a row the
// reader must skip.
function fixture() {
  const today = new Date();
  today.setHours(9, 0, 0, 0);
  let sessions = SESSION_HEADER;
  let trials = TRIAL_HEADER;
  for (let i = 0; i < 12; i += 1) {
    const started = new Date(today.getTime() - (11 - i) * 6 * 3600_000);
    const right = 8 + i;
    sessions += sessionRow(started, right, 10 - (i % 3));
    trials += levelRows(started, 1, 3, 'RRRRR') + levelRows(started, 2, 3, i % 2 ? 'RRRRA' : 'RRSTA');
  }
  sessions += `${GAME},completed,2026-12-1\r\n`;
  return { sessions, trials };
}

async function openView(game) {
  await game.page.click('#progress-button');
  await game.page.waitForSelector('#progress:not([hidden])');
}

// Every text the view draws, with its box; the chart's marks with theirs.
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const texts = [...document.querySelectorAll('#progress :is(.progress-title, .progress-buttons .button, ' +
      '.progress-legend li, .progress-chart text, .progress-card h3, .progress-card .when, .figure, ' +
      '.sentence, .span-note, .progress-warning)')]
      .map((element) => ({ text: element.textContent, ...box(element) }));
    return {
      texts,
      bars: [...document.querySelectorAll('#progress .bar')].map(box),
      points: [...document.querySelectorAll('#progress .levels circle')].map(box),
      plot: box(document.querySelector('#progress .progress-chart')),
      viewport: { width: window.innerWidth, height: window.innerHeight },
    };
  });
}

function assertNoOverlaps(drawn) {
  const { texts, viewport } = drawn;
  for (const t of texts) {
    assert.ok(t.width > 0 && t.height > 0, `"${t.text}" is drawn`);
    assert.ok(t.left >= 0 && t.right <= viewport.width + 0.5, `"${t.text}" lies inside the window: ${t.left}..${t.right}`);
  }
  for (let i = 0; i < texts.length; i += 1) {
    for (let j = i + 1; j < texts.length; j += 1) {
      const a = texts[i];
      const b = texts[j];
      const apart = a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
      assert.ok(apart, `"${a.text}" and "${b.text}" overlap`);
    }
  }
}

const view = (page) => page.evaluate(() => {
  const all = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
  return {
    hidden: document.getElementById('progress').hidden,
    dates: all('#progress .date'),
    chosen: all('#progress .chosen .when')[0],
    chosenFigures: all('#progress .chosen .figure dd'),
    today: all('#progress .today .figure dd'),
    best: all('#progress .best .figure dd'),
    counts: all('#progress .errors .figure dd'),
    sentence: all('#progress .sentence')[0],
    tableRows: [...document.querySelectorAll('#progress table tbody tr')].map((row) => [...row.cells].map((c) => c.textContent)),
    tableHead: all('#progress table thead th'),
    focused: document.activeElement?.id || document.activeElement?.className || '',
  };
});

test('with nothing recorded the view says so and starts a game on request', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    await openView(game);
    const empty = await game.page.textContent('#progress .progress-empty p');
    assert.match(empty, /아직 기록이 없습니다/);
    assert.equal(await game.page.locator('#progress .progress-chart').count(), 0);
    await game.page.click('#progress .progress-start');
    await game.study();
    assert.equal((await view(game.page)).hidden, true);
    assert.deepEqual(game.problems, []);
  } finally {
    await game.close();
  }
});

test('the view draws the summary of the stored files and goes back three ways', { timeout: 90_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    const { sessions, trials } = fixture();
    await game.page.evaluate(([files]) => {
      for (const [path, text] of files) window.Module.FS.writeFile(path, text);
    }, [[[SESSIONS_FILE, sessions], [TRIALS_FILE, trials]]]);
    await openView(game);

    const drawn = await layout(game.page);
    assert.equal(drawn.bars.length, 12);
    assert.equal(drawn.points.length, 12);
    // Higher scores, taller bars: 8 right in the first session, 19 in the last.
    assert.ok(drawn.bars[11].height > drawn.bars[0].height * 2, 'bar heights follow the scores');
    assertNoOverlaps(drawn);

    const shown = await view(game.page);
    assert.ok(shown.dates.length >= 2, `date labels: ${shown.dates}`);
    assert.equal(shown.dates.at(-1), `${new Date().getMonth() + 1}/${new Date().getDate()}`);
    // The latest session is chosen: 19 right of 27, two levels, span 3 (its second level had 4 of 5).
    assert.deepEqual(shown.chosenFigures, ['19점', '5단계', '3자리', '1.7초']);
    assert.deepEqual(shown.today, shown.chosenFigures);
    assert.equal(shown.best[0], '19점');
    // The last ten sessions, from the second level: 5 of them RRSTA, 5 RRRRA.
    assert.deepEqual(shown.counts, ['10번', '5번', '5번']);
    assert.match(shown.sentence, /뒤집지 않고/);
    assert.equal(shown.tableRows.length, 12);
    assert.deepEqual(shown.tableHead, ['날짜', '점수', '마친 단계', '기억 폭', '보통 답 시간']);
    assert.deepEqual(shown.tableRows.at(-1).slice(1), shown.chosenFigures);
    assert.equal(shown.focused, 'progress-title');

    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, 'progress-browser-fixture.png'), await game.page.screenshot());

    // The arrows choose another session on the chart.
    await game.page.focus('#progress .progress-chart');
    await game.page.keyboard.press('ArrowLeft');
    await game.page.keyboard.press('ArrowLeft');
    assert.equal((await view(game.page)).chosenFigures[0], '17점');

    // Escape, the back button and the browser's Back each return to the menu,
    // and no key reached the game meanwhile.
    const payloads = (await game.payloadTexts()).length;
    await game.page.keyboard.press('Space');
    await game.page.keyboard.press('Escape');
    assert.equal((await view(game.page)).hidden, true);
    await openView(game);
    await game.page.click('#progress .progress-back');
    assert.equal((await view(game.page)).hidden, true);
    await game.page.keyboard.press('p');
    await game.page.waitForSelector('#progress:not([hidden])');
    await game.page.goBack();
    await game.page.waitForSelector('#progress', { state: 'hidden' });
    assert.equal((await view(game.page)).focused, 'progress-button');
    assert.equal((await game.payloadTexts()).length, payloads, 'the game stayed on its menu');
    assert.deepEqual(game.problems, []);
  } finally {
    await game.close();
  }
});

test('the printed view fits one A4 page', { timeout: 60_000 }, async (t) => {
  const game = await openGame(env, t);
  try {
    await game.menu();
    const { sessions, trials } = fixture();
    await game.page.evaluate(([files]) => {
      for (const [path, text] of files) window.Module.FS.writeFile(path, text);
    }, [[[SESSIONS_FILE, sessions], [TRIALS_FILE, trials]]]);
    await openView(game);
    const pdf = await game.page.pdf({ preferCSSPageSize: true, printBackground: true });
    const pages = pdf.toString('latin1').match(/\/Type\s*\/Page(?![s\w])/g) || [];
    assert.equal(pages.length, 1, 'one page');
    const size = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(pdf.toString('latin1'));
    assert.ok(size && Math.abs(Number(size[1]) - 595) < 2 && Math.abs(Number(size[2]) - 842) < 2, `A4: ${size?.[0]}`);
  } finally {
    await game.close();
  }
});

test('after two sessions played the view shows both', { timeout: 180_000 }, async (t) => {
  const game = await openGame(env, t, { viewport: { width: 1440, height: 900 } });
  try {
    await game.menu();
    await game.page.click('#start-button');
    await game.playLevel(4);
    await game.page.click('#modal-secondary');  // back to the menu from the level summary
    await game.menu();
    await game.page.click('#start-button');
    await game.playQuestion({ correct: false });
    await game.page.keyboard.press('Escape');
    await game.menu();

    await openView(game);
    const drawn = await layout(game.page);
    assert.equal(drawn.bars.length, 2);
    assert.equal(drawn.points.length, 2);
    assertNoOverlaps(drawn);
    const shown = await view(game.page);
    assert.equal(shown.tableRows.length, 2);
    assert.deepEqual(shown.tableRows.map((row) => row.slice(1, 3)), [['4점', '1단계'], ['0점', '0단계']]);
    assert.deepEqual(shown.chosenFigures.slice(0, 2), ['0점', '0단계']);
    assert.ok(shown.dates.length >= 1);

    const png = await game.page.screenshot();
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, 'progress-browser.png'), png);
    // The first session's bar is drawn in the chart's colour where the page says it is.
    const image = decodePng(png);
    const bar = drawn.bars[0];
    assert.deepEqual(image.at(bar.left + bar.width / 2, bar.bottom - 2), [0x52, 0x6a, 0x9e]);
    assert.deepEqual(game.problems, []);
  } finally {
    await game.close();
  }
});
