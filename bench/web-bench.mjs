// The browser build's figures in headless Chromium, for bench/run-bench:
//   node bench/web-bench.mjs URL RUNS
// Each run opens the page in a fresh context (nothing cached) and records the
// bytes of every response the page loads until its network has been quiet
// for a second after the first payload, the time from navigation to the
// first payload (window.__mirelGameUi.setState, wrapped before the page's own
// scripts run), and the payloads sent during the five seconds after it on a
// still screen. Each run also opens a blank page from the same origin in a
// fresh context and records when it shows its first frame: the reference the
// time to the first payload is read against. Prints one JSON object:
// {"runs": [...], "note": "..."}.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// playwright-core is installed for the browser tests, under tests/web.
const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(repo, 'tests', 'web', 'package.json'))('playwright-core');

const [url, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const STILL_MS = 5000;
const QUIET_MS = 1000;
const TIMEOUT_MS = 30000;

// Runs in the page before its scripts: every payload gets a timestamp on the
// page's clock, whose zero is the start of the navigation.
function wrapBridge() {
  const stamps = [];
  window.__benchPayloads = stamps;
  let installed;
  Object.defineProperty(window, '__mirelGameUi', {
    configurable: true,
    get() { return installed; },
    set(ui) {
      installed = {
        ...ui,
        focusCanvas: (...args) => ui.focusCanvas(...args),
        consumeAction: (...args) => ui.consumeAction(...args),
        setState(text) {
          stamps.push(performance.now());
          return ui.setState(text);
        },
      };
    },
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(test, what, timeout = TIMEOUT_MS) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

async function measure(browser) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(wrapBridge);
  const finished = [];
  let inFlight = 0;
  let lastActivity = Date.now();
  page.on('request', () => {
    inFlight += 1;
    lastActivity = Date.now();
  });
  const settle = async (request) => {
    inFlight -= 1;
    lastActivity = Date.now();
    try {
      const sizes = await request.sizes();
      finished.push(sizes.responseBodySize + sizes.responseHeadersSize);
    } catch {
      // a request that failed before any response has no size to count
    }
  };
  page.on('requestfinished', settle);
  page.on('requestfailed', settle);

  await page.goto(url, { waitUntil: 'commit', timeout: TIMEOUT_MS });
  const first = await waitFor(() => page.evaluate(() => window.__benchPayloads?.[0]), 'the first payload');
  await waitFor(async () => inFlight === 0 && Date.now() - lastActivity >= QUIET_MS, 'the network to go quiet');
  const bytes = finished.reduce((sum, size) => sum + size, 0);
  // The menu is a still screen: nothing should be sent after its first payload.
  const until = first + STILL_MS;
  await waitFor(() => page.evaluate((end) => performance.now() >= end, until), 'five still seconds');
  const later = await page.evaluate(({ start, end }) => window.__benchPayloads.filter((t) => t > start && t <= end).length,
    { start: first, end: until });
  await context.close();
  return {
    bytes_mb: bytes / (1024 * 1024),
    responses: finished.length,
    first_payload_ms: first,
    payloads_per_s: later / (STILL_MS / 1000),
  };
}

// The reference: a page with nothing to load, its first animation frame on
// the page's clock, served by the bench itself at the game's origin.
const BLANK_PAGE = '<!doctype html><title>blank</title><script>'
  + 'requestAnimationFrame(() => { window.__benchFirstFrame = performance.now(); });</script>';

async function measureBlank(browser) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const blankUrl = new URL('__bench-blank.html', url).href;
  await page.route(blankUrl, (route) => route.fulfill({ contentType: 'text/html', body: BLANK_PAGE }));
  await page.goto(blankUrl, { waitUntil: 'commit', timeout: TIMEOUT_MS });
  const first = await waitFor(() => page.evaluate(() => window.__benchFirstFrame), 'the blank page\'s first frame');
  await context.close();
  return first;
}

const browser = await chromium.launch({
  executablePath: process.env.TELLAVO_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const results = [];
  for (let i = 0; i < runs; i += 1) {
    const blankFirstFrameMs = await measureBlank(browser);
    results.push({ ...(await measure(browser)), blank_first_frame_ms: blankFirstFrameMs });
  }
  const responses = results.map((r) => r.responses).join('/');
  console.log(JSON.stringify({
    runs: results,
    note: `bytes: every response up to a quiet network after the first payload (${responses} responses per run)`,
  }));
} finally {
  await browser.close();
}
