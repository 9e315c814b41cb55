// The browser build's figures in headless Chromium, for bench/run-bench:
//   node bench/web-bench.mjs WEB_DIR RUNS
// Serves WEB_DIR with scripts/serve-web --log, which reports every response
// it sends, and runs RUNS times, each in a fresh context (nothing cached):
//   - a first visit on loopback: the bytes of every response the page loads
//     until its network has been quiet for a second after the first payload
//     (headers and bodies as sent, so compressed where the server compressed),
//     and the time from navigation to the first payload
//     (window.__mirelGameUi.setState, wrapped before the page's own scripts run);
//   - the payloads sent during the five seconds after it on a still screen;
//   - a repeat visit once the service worker has the game: the bytes the
//     server sent for the game's files (everything but the worker's own
//     update check of sw.js), and the time to the first payload;
//   - a first visit on an emulated slow line (150 ms latency, 1.6 Mb/s down,
//     750 kb/s up, the CPU slowed down four times, through Chromium's DevTools
//     protocol): the time to the first payload;
//   - a blank page from the same origin in a fresh context, and when it shows
//     its first frame: the reference the time to the first payload is read
//     against.
// The game starts when it is wanted: each visit presses an empty part of the
// start screen the moment it has painted, the soonest a player can.
// Prints one JSON object: {"runs": [...], "note": "..."}.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withTap } from '../tests/web/probe.mjs';
import { startServer, stopServer } from '../tests/web/support.mjs';

// playwright-core is installed for the browser tests, under tests/web.
const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(repo, 'tests', 'web', 'package.json'))('playwright-core');

const [webDir, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const STILL_MS = 5000;
const QUIET_MS = 1000;
const TIMEOUT_MS = 60000;
const SLOW_LINE = { latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };
const SLOW_CPU = 4;

// Runs in the page before its scripts: every payload gets a timestamp on the
// page's clock, whose zero is the start of the navigation.
function wrapBridge() {
  const stamps = [];
  window.__benchPayloads = stamps;
  window.__gameUiTap.onSetState.push(() => stamps.push(performance.now()));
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

// scripts/serve-web on a free port, keeping the responses it reports.
async function serve() {
  const { server, url, sent } = await startServer({ dir: webDir, log: true });
  return { url, sent, stop: () => stopServer(server) };
}

// Counts the page's requests until its network is quiet.
function watchNetwork(page) {
  const sizes = [];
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
      const size = await request.sizes();
      sizes.push(size.responseBodySize + size.responseHeadersSize);
    } catch {
      // a request that failed before any response has no size to count
    }
  };
  page.on('requestfinished', settle);
  page.on('requestfailed', settle);
  return {
    quiet: () => waitFor(async () => inFlight === 0 && Date.now() - lastActivity >= QUIET_MS, 'the network to go quiet'),
    bytes: () => sizes.reduce((sum, size) => sum + size, 0),
    responses: () => sizes.length,
  };
}

// A press on the start screen's empty top-left corner as soon as it paints.
async function pressAtFirstPaint(page) {
  await waitFor(() => page.evaluate(() => Boolean(window.Module) && performance.getEntriesByName('first-contentful-paint').length > 0),
    'the start screen to paint');
  await page.mouse.click(4, 4);
}

const firstPayload = async (page) => {
  await pressAtFirstPaint(page);
  return waitFor(() => page.evaluate(() => window.__benchPayloads?.[0]), 'the first payload');
};

async function loopbackVisits(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(withTap(wrapBridge));
    const network = watchNetwork(page);
    await page.goto(server.url, { waitUntil: 'commit', timeout: TIMEOUT_MS });
    const first = await firstPayload(page);
    await network.quiet();
    // The menu is a still screen: nothing should be sent after its first payload.
    const until = first + STILL_MS;
    await waitFor(() => page.evaluate((end) => performance.now() >= end, until), 'five still seconds');
    const later = await page.evaluate(({ start, end }) => window.__benchPayloads.filter((t) => t > start && t <= end).length,
      { start: first, end: until });

    await page.evaluate(() => navigator.serviceWorker.ready);
    await waitFor(() => page.evaluate(async () => (await caches.keys()).length > 0), 'the offline copy');
    const before = server.sent.length;
    await page.reload({ waitUntil: 'commit', timeout: TIMEOUT_MS });
    const repeat = await firstPayload(page);
    await sleep(QUIET_MS);
    const again = server.sent.slice(before).filter((response) => response.path !== '/sw.js');
    return {
      first_visit_kb: network.bytes() / 1024,
      responses: network.responses(),
      first_payload_ms: first,
      payloads_per_s: later / (STILL_MS / 1000),
      repeat_visit_bytes: again.reduce((sum, response) => sum + response.bytes, 0),
      repeat_visit_requests: again.length,
      repeat_payload_ms: repeat,
    };
  } finally {
    await context.close();
  }
}

async function slowLineVisit(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(withTap(wrapBridge));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, ...SLOW_LINE });
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: SLOW_CPU });
    await page.goto(server.url, { waitUntil: 'commit', timeout: TIMEOUT_MS });
    return { slow_payload_ms: await firstPayload(page) };
  } finally {
    await context.close();
  }
}

// The reference: a page with nothing to load, its first animation frame on
// the page's clock, served by the bench itself at the game's origin.
const BLANK_PAGE = '<!doctype html><title>blank</title><script>'
  + 'requestAnimationFrame(() => { window.__benchFirstFrame = performance.now(); });</script>';

async function measureBlank(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const blankUrl = new URL('__bench-blank.html', server.url).href;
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
const server = await serve();
try {
  const results = [];
  for (let i = 0; i < runs; i += 1) {
    const blankFirstFrameMs = await measureBlank(browser, server);
    results.push({ ...(await loopbackVisits(browser, server)), ...(await slowLineVisit(browser, server)),
      blank_first_frame_ms: blankFirstFrameMs });
  }
  const responses = results.map((r) => r.responses).join('/');
  const again = results.map((r) => r.repeat_visit_requests).join('/');
  console.log(JSON.stringify({
    runs: results,
    note: `first visit: every response up to a quiet network after the first payload (${responses} responses per run); ` +
      `repeat visit: requests for the game's files the server saw (${again} per run)`,
  }));
} finally {
  await browser.close();
  await server.stop();
}
