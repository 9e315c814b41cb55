// Shared by the browser tests: serving the browser build, starting Debian's
// chromium, watching the game's payloads through a wrapped page bridge, and
// playing the game the way a player does (reading the page, pressing the canvas).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { withTap } from './probe.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '..', '..');
export const webDir = resolve(process.env.TELLAVO_WEB_DIR || join(repo, 'build', 'web', 'web'));
const chromiumPath = process.env.TELLAVO_CHROMIUM || '/usr/bin/chromium';
// The Python the build found (ctest passes it on), with the modules the scripts need.
export const PYTHON = process.env.TELLAVO_PYTHON || '/usr/bin/python3';

export const SCREEN = { width: 1440, height: 900 };
export const RIGHT = '맞았습니다.';
export const WRONG = '뒤에서부터 천천히 읽어 보세요.';
export const PAYLOAD_MEMBERS = ['menuVisible', 'hudVisible', 'modalVisible', 'blockPointer', 'leftLines',
  'rightLines', 'centerLine', 'contentBlocks', 'toastText', 'modalKicker', 'modalTitle', 'modalBody', 'modalLines',
  'primaryAction', 'primaryLabel', 'secondaryAction', 'secondaryLabel', 'focusedOption'];

// Without a browser build there is nothing to test: ctest reads 77 as "skipped".
export function skipWithoutBuild(name) {
  if (existsSync(join(webDir, 'index.html')) && existsSync(join(webDir, 'sw.js'))) return;
  console.log(`${name}: no browser build in ${webDir}; build it with\n` +
    '  emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release && cmake --build build/web');
  process.exit(77);
}

// Rejects after ms with a message, so no step can hang a test.
export function within(ms, what, promise) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves to `check()`'s first truthy value, asked every 50 ms.
export async function waitFor(what, check, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A tellavo-hub serving with `args`; resolves once it listens, to its address and a stop().
export async function startHub(program, args) {
  const { spawn } = await import('node:child_process');
  const hub = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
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

// One line of serve-web --log, "<method> <path> <status> <coding or -> <bytes>",
// as { method, path, status, coding, bytes }. Throws on any other line: a
// response misread would make a count of the bytes sent quietly wrong.
export function readServedLine(line) {
  const match = /^([A-Z]+) (\S+) (\d{3}) (br|gzip|-) (\d+)$/.exec(line);
  if (!match) throw new Error(`serve-web wrote a line that is not one response: ${JSON.stringify(line)}`);
  const [, method, path, status, coding, bytes] = match;
  return { method, path, status: Number(status), coding, bytes: Number(bytes) };
}

// With `log`, `sent` collects what serve-web --log reports of each response,
// as readServedLine reads it; a line it can't read ends the test.
export async function startServer({ dir = webDir, log = false } = {}) {
  const server = spawn(PYTHON, [join(repo, 'scripts', 'serve-web'), dir, '--port', '0', ...(log ? ['--log'] : [])],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  server.stderr.on('data', (chunk) => { stderr += chunk; });
  const sent = [];
  const url = await within(10_000, 'serve-web to listen', new Promise((resolveUrl, reject) => {
    let stdout = '';
    server.stdout.on('data', (chunk) => {
      stdout += chunk;
      const lines = stdout.split('\n');
      stdout = lines.pop();
      for (const line of lines) {
        const match = /^Tellavo is served at (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
        if (match) resolveUrl(match[1]);
        else sent.push(readServedLine(line));
      }
    });
    server.on('exit', (code) => reject(new Error(`serve-web exited (${code}): ${stderr}`)));
    server.on('error', reject);
  }));
  return { server, url, sent };
}

export async function stopServer(server) {
  if (!server || server.exitCode !== null || server.signalCode !== null) return;
  const exited = new Promise((r) => server.once('exit', r));
  server.kill('SIGTERM');
  try {
    await within(3000, 'serve-web to stop', exited);
  } catch {
    server.kill('SIGKILL');
  }
}

// One server and one chromium for a test file; each test opens its own context.
// `server` takes startServer's options.
export async function startBrowser({ server: serverOptions } = {}) {
  const { server, url, sent } = await startServer(serverOptions);
  let browser;
  try {
    // Loaded here, not with this module: a test of the server alone needs no
    // browser driver, and loading one takes seconds on a busy machine.
    const { chromium } = await import('playwright-core');
    browser = await within(30_000, 'chromium to start', chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    }));
  } catch (problem) {
    await stopServer(server);
    throw problem;
  }
  return {
    url,
    browser,
    sent,
    stopServer: () => stopServer(server),
    async close() {
      try {
        await within(5000, 'chromium to close', browser.close());
      } catch {
        browser.process?.()?.kill('SIGKILL');  // ours: playwright-core launched it
      }
      await stopServer(server);
    },
  };
}

// Runs before the page's scripts, after the tap on the page's bridge
// (probe.mjs): a test sees every payload and focus request and can make the
// bridge late, failing, or answer consumeAction itself; counts frames and CSP
// violations, and can hold the game's frames (holdFrames, then
// releaseFrames()) so that nothing the game sends changes the page while a
// test reads it in steps.
function instrument() {
  const t = {
    payloads: [],
    focusCalls: 0,
    scripted: [],          // consumeAction's next answers, one per call, before the page's own
    hideBridge: false,     // the page's bridge is there but not yet visible to the game
    throwOnSetState: false,
    frames: 0,
    holdFrames: false,
    violations: [],
    presses: [],           // where each mouse press went down and came up, for a press the game missed
  };
  window.__test = t;
  const tap = window.__gameUiTap;
  tap.onFocus.push(() => { t.focusCalls += 1; });
  tap.onSetState.push((text) => t.payloads.push(text));
  tap.answer = () => (t.scripted.length ? t.scripted.shift() : undefined);
  Object.defineProperty(tap, 'hidden', { get: () => t.hideBridge });
  Object.defineProperty(tap, 'throwOnSetState', { get: () => t.throwOnSetState });
  const request = window.requestAnimationFrame.bind(window);
  let held = [];
  t.releaseFrames = () => {
    t.holdFrames = false;
    const waiting = held;
    held = [];
    for (const callback of waiting) window.requestAnimationFrame(callback);
  };
  window.requestAnimationFrame = (callback) => request((time) => {
    if (t.holdFrames) {
      held.push(callback);
      return;
    }
    t.frames += 1;
    callback(time);
  });
  for (const type of ['mousedown', 'mouseup']) {
    window.addEventListener(type, (event) => {
      t.presses.push(`${type} on ${event.target.id || event.target.tagName} at ${event.clientX},${event.clientY}`);
      t.presses.splice(0, t.presses.length - 6);
    }, true);
  }
  document.addEventListener('securitypolicyviolation', (event) => {
    t.violations.push(`${event.violatedDirective}: ${event.blockedURI}`);
  });
}

// A page of the game in a fresh context (its own IndexedDB), instrumented.
// `setup` runs in the page right after the instrumentation, before the page's
// own scripts, with `setupArg` as its argument.
export async function openGame(env, t, { viewport = { width: 1280, height: 800 }, hasTouch = false,
  deviceScaleFactor = 1, isMobile = false, setup = null, setupArg = null } = {}) {
  const context = await env.browser.newContext({ viewport, hasTouch, deviceScaleFactor, isMobile, acceptDownloads: true });
  const page = await context.newPage();
  await page.addInitScript(withTap(instrument));
  if (setup) await page.addInitScript(setup, setupArg);
  const game = new GamePage(context, page, t);
  page.on('pageerror', (error) => game.problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      game.consoleErrors.push(message.text());
      t?.diagnostic(`console.error: ${message.text()}`);
    }
  });
  await within(20_000, 'the page to load', page.goto(env.url, { waitUntil: 'load' }));
  return game;
}

// Waiting for what the page shows, from the payloads the game sent it. A
// subclass gives payloadTexts() (every payload text so far, in order) and
// problem() (what the page reported going wrong, or nothing).
export class PayloadWaits {
  constructor() {
    this.seen = 0;  // payloads before this one have been looked at
  }

  // The first payload after the ones already seen for which `test` holds. With
  // `keep` it stays unseen, for the next wait to find too.
  async until(what, test, { timeout = 15_000, keep = false } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const texts = await this.payloadTexts();
      for (; this.seen < texts.length; this.seen += 1) {
        const state = JSON.parse(texts[this.seen]);
        if (test(state)) {
          if (!keep) this.seen += 1;
          return state;
        }
      }
      const problem = await this.problem();
      if (problem) throw new Error(problem);
      if (Date.now() > deadline) {
        const last = texts.length ? texts[texts.length - 1] : `none (${await this.startupState()})`;
        throw new Error(`timed out after ${timeout} ms waiting for ${what}; the last payload was ${last}`);
      }
      await sleep(30);
    }
  }

  // How far a page that never sent a payload got: its scripts, the wasm, the
  // game's main and the animation frames (counted by either page's probe).
  startupState() {
    return this.page.evaluate(() => {
      const module = typeof Module === 'undefined' ? null : Module;
      const frames = window.__tellavoProbe?.frames ?? window.__test?.frames ?? 0;
      return [`page ${document.readyState}`, module ? `wasm ${module.asm ? 'instantiated' : 'not instantiated'}` : 'no Module',
        `main ${module?.calledRun ? 'run' : 'not run'}`, `${frames} animation frames`].join(', ');
    }).catch((problem) => `the page did not answer: ${String(problem.message).split('\n')[0]}`);
  }

  menu(options) { return this.until('the menu', (s) => s.menuVisible, options); }
  study(options) {
    return this.until('a study phase', (s) => s.hudVisible && s.contentBlocks.length === 3 && !s.toastText, options);
  }
  answers(options) {
    return this.until('an answer phase', (s) => s.hudVisible && s.contentBlocks.length === 5 && !s.toastText, options);
  }
  toast(options) { return this.until('a toast', (s) => s.toastText !== '', options); }
  dialog(title, options) {
    return this.until(`the dialog "${title}"`, (s) => s.modalVisible && s.modalTitle === title, options);
  }
}

export class GamePage extends PayloadWaits {
  constructor(context, page, t) {
    super();
    this.context = context;
    this.page = page;
    this.t = t;
    this.problems = [];
    this.consoleErrors = [];
  }

  async reload() {
    await within(20_000, 'the page to reload', this.page.reload({ waitUntil: 'load' }));
    this.seen = 0;
  }

  async test(name) {
    return this.page.evaluate((key) => window.__test[key], name);
  }

  async payloadTexts() {
    return this.page.evaluate(() => window.__test.payloads);
  }

  problem() { return this.problems.join('\n'); }

  async lastState() {
    const texts = await this.payloadTexts();
    return texts.length ? JSON.parse(texts[texts.length - 1]) : null;
  }

  async frames() {
    return this.page.evaluate(() => window.__test.frames);
  }

  async metrics() {
    return this.page.evaluate(() => ({ ...window.__mirelCanvasMetrics }));
  }

  // The game's screen: the canvas's own size (1440 x 900 unless the page is upright).
  async screen() {
    return this.page.evaluate(() => ({ width: document.getElementById('canvas').width || 1440, height: document.getElementById('canvas').height || 900 }));
  }

  // Where a point of the game's screen lies in the page.
  async pagePoint(x, y) {
    const m = await this.metrics();
    const screen = await this.screen();
    return { x: m.left + (x * m.width) / screen.width, y: m.top + (y * m.height) / screen.height };
  }

  async blockCenter(block) {
    return this.pagePoint(block.x + block.w / 2, block.y + block.h / 2);
  }

  async clickAt(point) {
    await this.page.mouse.click(point.x, point.y);
  }

  async tapAt(point) {
    await this.page.touchscreen.tap(point.x, point.y);
  }

  // One question played with the mouse: read the digits, end the study with a
  // press on the board, press the reversed option; resolves to the toast text.
  async playQuestion({ correct = true, press = (p) => this.clickAt(p) } = {}) {
    const study = await this.study();
    const wanted = reversed(study.contentBlocks[1].text);
    const framesAtPress = await this.frames();
    await press(await this.blockCenter(study.contentBlocks[0]));
    const answers = await this.answers().catch(async (problem) => {
      const { presses, frames } = await this.page.evaluate(() => ({ presses: window.__test.presses.join('; '),
        frames: window.__test.frames }));
      throw new Error(`${problem.message}; the page's last presses: ${presses || 'none'}; `
        + `${frames - framesAtPress} frames since the press`);
    });
    const options = answers.contentBlocks.slice(1);
    const option = options.find((block) => (block.text === wanted) === correct);
    await press(await this.blockCenter(option));
    const feedback = await this.toast();
    await this.until('the toast to pass', (s) => s.toastText === '', { keep: true });
    return feedback.toastText;
  }

  async playLevel(correct = 5) {
    for (let i = 0; i < 5; i += 1) await this.playQuestion({ correct: i < correct });
    return this.dialog('단계를 마쳤습니다');
  }

  // The session log, downloaded through the menu's link; null when the page has none.
  async downloadLog({ timeout = 5000 } = {}) {
    const link = this.page.locator('#download-log');
    const [download] = await Promise.all([
      this.page.waitForEvent('download', { timeout }).catch(() => null),
      link.click(),
    ]);
    if (!download) return null;
    const stream = await download.createReadStream();
    const chunks = [];
    for await (const chunk of stream) chunks.push(chunk);
    return Buffer.concat(chunks).toString('utf8');
  }

  async close() {
    await this.context.close();
  }

  // Closes the page as a player closes the tab, and opens the game again in a
  // new page of the same browser profile (its storage kept).
  async closeAndReopen(env) {
    await within(10_000, 'the page to close', this.page.close());
    const page = await this.watchedPage();
    await within(20_000, 'the page to load', page.goto(env.url, { waitUntil: 'load' }));
  }

  // A reload whose old page frees its lock late: the new page is told, as a
  // reload's sessionStorage tells it, that it follows the old one, and the
  // old page closes only once the new one waits for it to end.
  async reloadEndingLate(env) {
    const old = this.page;
    const program = await old.evaluate(() => window.Module.__tellavoProgram);
    const page = await this.watchedPage();
    await page.addInitScript((earlier) => sessionStorage.setItem('tellavo-tab-program', earlier), program);
    const loading = page.goto(env.url, { waitUntil: 'load' });
    const lock = 'tellavo-page:' + program;
    const waitedFor = () => old.evaluate(async (name) =>
      (await navigator.locks.query()).pending.some((request) => request.name === name), lock);
    const deadline = Date.now() + 20_000;
    while (!(await waitedFor())) {
      if (Date.now() > deadline) throw new Error('the new page never waited for the old page to end');
      await sleep(20);
    }
    await within(10_000, 'the page to close', old.close());
    await within(20_000, 'the page to load', loading);
  }

  async watchedPage() {
    const page = await this.context.newPage();
    await page.addInitScript(withTap(instrument));
    page.on('pageerror', (error) => this.problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') this.consoleErrors.push(message.text());
    });
    this.page = page;
    this.seen = 0;
    return page;
  }

  // A file of the game's log folder as the page's file system holds it, or null.
  async logFile(name) {
    return this.page.evaluate((path) => {
      const fs = window.Module && window.Module.FS;
      if (!fs || !fs.analyzePath(path).exists) return null;
      return new TextDecoder().decode(fs.readFile(path));
    }, '/session_logs/' + name);
  }
}

// Where the focus is, and whether something covers it: the menu and the dialog
// lie over the canvas, so the canvas counts as covered while either shows.
async function focusAfterTab(page, shift) {
  await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
  return page.evaluate(() => {
    const element = document.activeElement;
    const layer = ['progress', 'modal', 'menu'].find((id) => !document.getElementById(id).hidden) ?? null;
    return {
      id: element?.id || element?.tagName,
      inLayer: layer !== null && document.getElementById(layer).contains(element),
      canvasTabIndex: document.getElementById('canvas').tabIndex,
    };
  });
}

// Tab twice round the `stops` controls of what shows (every third press a
// Shift+Tab): each press lands inside it, with the canvas out of the tab order,
// and every control is reached. Without `stops`, twelve presses, not counted.
export async function tabAround(page, where, stops = null) {
  const seen = new Set();
  for (let i = 0; i < (stops ?? 6) * 2 + 1; i += 1) {
    const focus = await focusAfterTab(page, i % 3 === 2);
    assert.ok(focus.inLayer, `${where}: Tab reached ${focus.id}, outside what shows`);
    assert.equal(focus.canvasTabIndex, -1, `${where}: the covered canvas is out of the tab order`);
    seen.add(focus.id);
  }
  if (stops !== null) assert.equal(seen.size, stops, `${where}: every control is reached (${[...seen]})`);
}

export function reversed(digits) {
  return digits.split(' - ').reverse().join(' - ');
}

// The session log's rows, read by Python's csv module.
export function parseCsv(text) {
  const script = 'import csv, json, sys\nprint(json.dumps(list(csv.DictReader(sys.stdin))))';
  return JSON.parse(execFileSync(PYTHON, ['-c', script], { input: text, encoding: 'utf8' }));
}

// The RGBA pixels of a PNG as chromium's screenshots are (8 bits, RGB or RGBA,
// not interlaced).
export function decodePng(png) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[data[9]];
      if (data[8] !== 8 || data[12] !== 0 || !channels) throw new Error('a PNG of an unexpected kind');
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i += 1) {
      const left = i >= channels ? line[i - channels] : 0;
      const up = previous[i];
      const upLeft = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      line[i] = (line[i] + add) & 0xff;
    }
    for (let x = 0; x < width; x += 1) {
      for (let k = 0; k < 4; k += 1) pixels[(y * width + x) * 4 + k] = k < channels ? line[x * channels + k] : 255;
    }
    previous = line;
  }
  return {
    width,
    height,
    at(x, y) {
      const i = (Math.min(height - 1, Math.max(0, Math.round(y))) * width +
        Math.min(width - 1, Math.max(0, Math.round(x)))) * 4;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}
