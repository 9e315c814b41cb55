// The hub's staff pages in a real browser against a real hub: sign in, add a
// player with consent, join a device by its link and send it one game's rows,
// see the progress, export, hand out a family link, delete the player and read
// the audit log; axe-core on every page, and a hostile name shown as text.
// TELLAVO_ENGINE is "chromium" (playwright-core) or "firefox" (puppeteer-core).
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startHub as startHubProcess, within } from './support.mjs';

const HUB = process.env.TELLAVO_HUB;
const ENGINE = process.env.TELLAVO_ENGINE || 'chromium';
const CHROMIUM = process.env.TELLAVO_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.TELLAVO_FIREFOX || '/usr/bin/firefox-esr';
const HOSTILE_NAME = '<img src=x onerror=alert(1)>';
const PASSWORD = 'a long enough password';
const GAME = 'selvaro_37_digit_span_backward';
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

if (!HUB || !existsSync(HUB)) {
  console.log('staff pages: no tellavo-hub given in TELLAVO_HUB');
  process.exit(77);
}

// --- The hub ---

async function startHub() {
  const data = mkdtempSync(join(tmpdir(), 'tellavo-staff-'));
  const hub = await startHubProcess(HUB, ['--data', data, '--listen', '127.0.0.1:0']);
  const password = /one-time password: (\S+)/.exec(readFileSync(join(data, 'first-admin-password.txt'), 'utf8'))[1];
  return {
    url: hub.url, password,
    async stop() {
      await hub.stop();
      rmSync(data, { recursive: true, force: true });
    },
  };
}

async function post(url, body, token) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: 'Bearer ' + token } : {}) },
    body: JSON.stringify(body),
  });
  const data = await response.json();
  assert.equal(response.status, 200, JSON.stringify(data));
  return data;
}

// One game of five answers, the third of them wrong, as a device's batch sends it.
function oneGame(player) {
  const started = '2026-03-05T14:03:07';
  const session = { id: 'session-1', player, game: GAME, status: 'completed', started_at: started,
    ended_at: '2026-03-05T14:08:07', duration_seconds: 300, language: 'ko', levels_cleared: 1, correct_actions: 4,
    wrong_actions: 1, hints_used: 0, restarts: 0, score: 4 };
  const trials = [1, 2, 3, 4, 5].map((question) => ({
    id: 'trial-' + question, player, game: GAME, session_started_at: started, level: 1, question, digits: '5-2-8',
    length: 3, options: '8-2-5 | 5-2-8 | 2-8-5 | 2-5-8', chosen: question === 3 ? 2 : 1,
    chosen_kind: question === 3 ? 'as_shown' : 'reversed', correct: question === 3 ? 0 : 1, study_ms: 1500,
    answer_ms: 1100, input: 'touch', answered_at: `2026-03-05T14:0${3 + question}:00` }));
  return { sessions: [session], trials, waiting: 0 };
}

// --- The browser ---

async function startBrowser() {
  if (ENGINE === 'firefox') {
    if (!existsSync(FIREFOX)) return null;
    const { default: puppeteer } = await import('puppeteer-core');
    const browser = await within(60_000, 'Firefox to start', puppeteer.launch({
      browser: 'firefox', executablePath: FIREFOX, headless: true }));
    return {
      version: await browser.version(),
      async open() {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({ width: 1024, height: 1366 });  // a tablet, upright
        return { page, close: () => context.close() };
      },
      stop: () => within(10_000, 'Firefox to close', browser.close()).catch(() => browser.process()?.kill('SIGKILL')),
    };
  }
  if (!existsSync(CHROMIUM)) return null;
  const { chromium } = await import('playwright-core');
  const browser = await within(30_000, 'chromium to start', chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: ['--disable-gpu', '--no-first-run', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])] }));
  return {
    version: browser.version(),
    async open() {
      const context = await browser.newContext({ viewport: { width: 1024, height: 1366 }, hasTouch: true });
      const page = await context.newPage();
      return { page, close: () => context.close() };
    },
    stop: () => within(5000, 'chromium to close', browser.close()),
  };
}

// Errors the page itself makes; a refused request's own console line is the hub answering, not a fault.
function watch(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push('page error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !/Failed to load resource|status of 40[13]/.test(message.text())) {
      problems.push('console: ' + message.text());
    }
  });
  page.on('dialog', (dialog) => {
    problems.push('a dialog opened: ' + dialog.message());
    dialog.dismiss().catch(() => {});
  });
  return problems;
}

// Polls `fn` in the page until it returns a true value; a navigation in between is waited out.
async function until(page, what, fn, arg) {
  const deadline = Date.now() + 15_000;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await page.evaluate(fn, arg);
      if (last) return last;
    } catch {
      // the page was navigating
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

const titleIs = (page, text) => until(page, `the title "${text}"`,
  (wanted) => document.getElementById('title')?.textContent === wanted && document.activeElement?.id === 'title', text);

async function noViolations(page, name) {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(violations, [], `axe-core on ${name}`);
  // Every text at least 16 px, every target at least 44 px high.
  const small = await page.evaluate(() => {
    const found = [];
    for (const node of document.querySelectorAll('body *')) {
      const style = getComputedStyle(node);
      const box = node.getBoundingClientRect();
      if (!box.width || style.visibility === 'hidden') continue;
      const ownText = [...node.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim());
      if (ownText && !node.closest('svg') && parseFloat(style.fontSize) < 16) found.push(node.tagName + ' text ' + style.fontSize);
      if (node.matches('button, a, select, input:not([type=radio]):not([type=checkbox])') && box.height < 44) {
        found.push(node.tagName + ' ' + node.textContent.trim().slice(0, 20) + ' ' + box.height);
      }
    }
    return found;
  });
  assert.deepEqual(small, [], `sizes on ${name}`);
}

async function type(page, selector, text) {
  await page.click(selector);
  await page.type(selector, text);
}

async function main() {
  const browser = await startBrowser();
  if (!browser) {
    console.log(`staff pages: no ${ENGINE} here`);
    process.exit(77);
  }
  const hub = await startHub();
  try {
    const { page, close } = await browser.open();
    const problems = watch(page);

    // The page's own policy, from the hub itself.
    const head = await fetch(hub.url + '/staff/');
    assert.match(head.headers.get('content-security-policy'), /script-src 'self'/);
    assert.doesNotMatch(head.headers.get('content-security-policy'), /unsafe-inline/);

    // Sign in with the first admin's one-time password, change it, and name the centre.
    await page.goto(hub.url + '/staff/');
    await titleIs(page, '로그인');
    await noViolations(page, 'sign-in');
    await type(page, 'input[name=login]', 'admin');
    await type(page, 'input[name=password]', hub.password);
    await page.click('form button');
    await titleIs(page, '새 비밀번호를 정해 주세요');
    await noViolations(page, 'new password');
    await type(page, 'input[name=new_password]', PASSWORD);
    await page.click('form button');
    await titleIs(page, '센터 이름을 정해 주세요');
    await type(page, 'input[name=name]', '햇살 주간보호센터');
    await page.click('form button');
    await titleIs(page, '어르신');
    const cookie = await page.evaluate(() => document.cookie);
    assert.equal(cookie, '', 'the session cookie is HttpOnly');
    await noViolations(page, 'players, empty');

    // A player with consent, under a name that is markup.
    await type(page, 'input[name=code]', 'HS-0001');
    await type(page, 'input[name=name]', HOSTILE_NAME);
    await page.click('input[name=consentBy][value=guardian]');
    await page.click('form:not([role=search]) button.primary');
    await titleIs(page, 'HS-0001 ' + HOSTILE_NAME);
    assert.equal(await page.evaluate(() => document.querySelectorAll('main img').length), 0);
    const playerPath = await page.evaluate(() => location.pathname);
    const playerId = playerPath.split('/').pop();

    // A join code with its link and QR code; the device joins by the link's code and plays one game.
    await page.goto(hub.url + '/staff/devices');
    await titleIs(page, '기기');
    await page.click('.hub-card button.primary');
    const link = await until(page, 'the join link', () => document.querySelector('.join-code a')?.href);
    assert.ok(await page.evaluate(() => document.querySelector('.join-code svg.qr path')?.getAttribute('d')?.length > 100));
    await noViolations(page, 'devices');
    const joinPage = await browser.open();
    await joinPage.page.goto(link);
    const code = await until(joinPage.page, 'the join page', () => document.getElementById('code')?.textContent);
    assert.equal(code, decodeURIComponent(new URL(link).pathname.split('/').pop()));
    // The page enrols itself and keeps its token for the game's page of the same origin.
    await until(joinPage.page, 'the join', () => !document.getElementById('to-game').hidden);
    assert.equal(await joinPage.page.evaluate(() => document.getElementById('told').textContent), '센터에 연결했습니다: 햇살 주간보호센터');
    const device = await joinPage.page.evaluate(() => JSON.parse(localStorage.getItem('tellavo-hub-device')));
    await noViolations(joinPage.page, 'the join link');
    await joinPage.close();
    const players = await (await fetch(hub.url + '/api/v1/players', { headers: { Authorization: 'Bearer ' + device.token } })).json();
    assert.deepEqual(players.players.map((p) => p.id), [playerId]);
    const sent = await post(hub.url + '/api/v1/batch', oneGame(playerId), device.token);
    assert.equal(sent.taken.length, 6, JSON.stringify(sent));
    await page.reload();
    await titleIs(page, '기기');
    assert.match(await page.evaluate(() => document.querySelector('.hub-table tbody')?.textContent), /0건/);  // the page joins without a name of its own

    // The progress appears, drawn by the game's own chart code.
    await page.goto(hub.url + playerPath);
    await titleIs(page, 'HS-0001 ' + HOSTILE_NAME);
    await until(page, 'the chart', () => document.querySelectorAll('.progress-chart .bar').length === 1);
    assert.match(await page.evaluate(() => document.querySelector('.progress-errors, .progress-card.errors')?.textContent), /뒤집지 않음\s*1번/);
    assert.match(await page.evaluate(() => document.getElementById('after-progress').textContent), /3월 5일|2026-03-05 14:03/);
    await noViolations(page, 'a player');
    if (ENGINE === 'chromium') {
      // The report prints on one A4 page.
      const pdf = Buffer.from(await page.pdf({ format: 'A4', printBackground: true })).toString('latin1');
      assert.equal((pdf.match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'printed pages');
    }

    // A family link: read-only, one player, no name.
    const buttons = await page.evaluate(() => [...document.querySelectorAll('button')].map((b) => b.textContent));
    assert.ok(buttons.includes('가족 링크 만들기'), buttons.join());
    await page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === '가족 링크 만들기').click());
    const familyLink = await until(page, 'the family link', () => document.querySelector('.made-link code')?.textContent);
    const family = await browser.open();
    const familyProblems = watch(family.page);
    await family.page.goto(familyLink);
    await until(family.page, 'the family chart', () => document.querySelectorAll('.progress-chart .bar').length === 1);
    assert.doesNotMatch(await family.page.evaluate(() => document.body.textContent), /HS-0001|onerror/);
    await noViolations(family.page, 'the family view');
    assert.deepEqual(familyProblems, []);
    await family.close();

    // Export: codes, not names.
    await page.goto(hub.url + '/staff/export');
    await titleIs(page, '내려받기');
    // A date field is typed into differently in each browser; the range is set as its value.
    await page.evaluate(() => { document.querySelector('input[name=from]').value = '2026-03-01'; });
    await page.click('form button');
    const href = await until(page, 'the download link', () => document.querySelector('.download a')?.href);
    await noViolations(page, 'export');
    const csv = await page.evaluate(async (address) => (await fetch(address)).text(), href);
    assert.match(csv, /^\uFEFF?player,game,status,started_at/);
    assert.match(csv, /HS-0001,selvaro_37_digit_span_backward,completed,2026-03-05T14:03:07/);
    assert.doesNotMatch(csv, /onerror/);

    // Delete for good, asked twice.
    await page.goto(hub.url + playerPath);
    await titleIs(page, 'HS-0001 ' + HOSTILE_NAME);
    await page.click('.hub-card.danger button');
    await type(page, 'input[name=confirmCode]', 'HS-0001');
    await page.click('.hub-card.danger form button');
    await titleIs(page, '어르신');
    assert.match(await page.evaluate(() => document.getElementById('content').textContent), /아직 등록된 분이 없습니다/);
    const refused = await post(hub.url + '/api/v1/batch', { sessions: [{ ...oneGame(playerId).sessions[0], id: 'session-2' }] }, device.token);
    assert.equal(refused.refused[0]?.reason, 'deleted');

    // Who saw what.
    await page.goto(hub.url + '/staff/audit');
    await titleIs(page, '열람 기록');
    const audit = await page.evaluate(() => document.querySelector('.hub-table tbody').textContent);
    for (const action of ['로그인', '등록', '기록 보기', '내려받기', '가족 링크로 보기', '삭제', '기기 연결']) {
      assert.ok(audit.includes(action), `the audit log shows ${action}`);
    }
    assert.doesNotMatch(audit, /onerror/);
    await noViolations(page, 'audit log');
    await page.goto(hub.url + '/staff/accounts');
    await titleIs(page, '계정');
    await noViolations(page, 'accounts');

    assert.deepEqual(problems, []);
    await close();
    console.log(`staff pages in ${ENGINE} ${browser.version}: every step passed`);
  } finally {
    await hub.stop();
    await browser.stop();
  }
}

main().catch((problem) => {
  console.error(problem);
  process.exit(1);
});
