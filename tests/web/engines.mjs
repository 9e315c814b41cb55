// One way to drive the page in each browser engine: Debian's chromium through
// playwright-core, Firefox ESR through puppeteer-core over WebDriver BiDi, and
// WebKitGTK's MiniBrowser through WebKitWebDriver with selenium-webdriver.
// A case written against EnginePage runs unchanged in all three; what a driver
// can't do is an Unsupported error with a one-line reason, which the suite
// reports as a skip.
//
// Each engine meets its driver's limits here, not in the cases:
// - headless Firefox never has window focus, so Enter on a focused <button>
//   does nothing: Firefox runs in a real window under Xvfb and its keys are
//   typed there with xdotool;
// - WebKitWebDriver has no BiDi and no script before the page's own, so the
//   page is served through a loopback proxy that adds a same-origin hook
//   script (the page's policy allows 'self' scripts only); the other engines
//   go through it too, so a case can hold back the page's style sheets;
// - MiniBrowser's console never reaches the driver, so every engine catches
//   errors inside the page (see probe.mjs).
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer, request as httpRequest } from 'node:http';
import { connect, createServer as createNetServer } from 'node:net';
import { promisify } from 'node:util';
import { probeSource } from './probe.mjs';
import { sleep, startServer, stopServer, within } from './support.mjs';

const run = promisify(execFile);

const CHROMIUM = process.env.TELLAVO_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.TELLAVO_FIREFOX || '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = process.env.TELLAVO_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const MINIBROWSER = process.env.TELLAVO_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

export class Unsupported extends Error {}

// Keys by their DOM code; each driver names them its own way.
const XDOTOOL_KEYS = { Enter: 'Return', Space: 'space', Escape: 'Escape', Tab: 'Tab', KeyI: 'i',
  ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down' };

// --- A display of our own, for the engines that need a real window ---

// With a runtime folder of its own too: GTK and Firefox want one.
async function startXvfb() {
  const runtimeDir = mkdtempSync(join(tmpdir(), 'tellavo-xdg-'));
  // -noreset: without it the server resets as its last client leaves and drops
  // any client connecting meanwhile. Each WebKit page starts a MiniBrowser of
  // its own, often just as the last page's leaves ("cannot open display").
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await within(10_000, 'Xvfb to start', new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
    xvfb.on('error', reject);
  }));
  return {
    display,
    env: { ...process.env, DISPLAY: display, XDG_RUNTIME_DIR: runtimeDir },
    async stop() {
      if (xvfb.exitCode === null) {
        const exited = new Promise((r) => xvfb.once('exit', r));
        xvfb.kill('SIGTERM');
        await within(3000, 'Xvfb to stop', exited).catch(() => xvfb.kill('SIGKILL'));
      }
      rmSync(runtimeDir, { recursive: true, force: true });
    },
  };
}

// --- The loopback proxy that adds the hook script to the page ---

const HOOK_PATH = '/tellavo-test-probe.js';

// Serves `upstream` at a loopback port, with the probe as a same-origin script
// that index.html loads before the page's own deferred script.
async function startHookProxy(upstream, { addProbe }) {
  const target = new URL(upstream);
  const proxy = { styleDelay: 0, missing: [] };
  const server = createServer(async (incoming, outgoing) => {
    const path = incoming.url.split('?')[0];
    if (path.endsWith('.css') && proxy.styleDelay) await sleep(proxy.styleDelay);
    // The served names carry a content hash (tellavo.0123456789.wasm); a case names the plain one.
    if (proxy.missing.includes(path.replace(/\.[0-9a-f]{10}(\.[a-z]+)$/, '$1'))) {
      outgoing.writeHead(404, { 'Cache-Control': 'no-store' });
      outgoing.end();
      return;
    }
    if (addProbe && path === HOOK_PATH) {
      outgoing.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-store' });
      outgoing.end(probeSource());
      return;
    }
    const isPage = addProbe && (path === '/' || path === '/index.html');
    const headers = { ...incoming.headers, host: target.host };
    if (isPage) delete headers['accept-encoding'];  // the page is rewritten, so it must come plain
    const forward = httpRequest({ host: target.hostname, port: target.port, path: incoming.url,
      method: incoming.method, headers }, (answer) => {
      if (!isPage || answer.statusCode !== 200) {
        outgoing.writeHead(answer.statusCode, answer.headers);
        answer.pipe(outgoing);
        return;
      }
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('end', () => {
        const html = Buffer.concat(chunks).toString('utf8');
        // Ahead of the style sheets: a script after them would wait for them,
        // and so hide when the engine runs the page's own script.
        const hooked = html.replace(/<link\b/, `<script src="${HOOK_PATH.slice(1)}"></script>\n<link`);
        const body = Buffer.from(hooked, 'utf8');
        const replyHeaders = { ...answer.headers, 'content-length': body.length, 'cache-control': 'no-store' };
        delete replyHeaders.etag;
        delete replyHeaders['last-modified'];
        outgoing.writeHead(200, replyHeaders);
        outgoing.end(body);
      });
    });
    forward.on('error', (problem) => {
      outgoing.writeHead(502);
      outgoing.end(String(problem));
    });
    incoming.pipe(forward);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return Object.assign(proxy, {
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  });
}

// --- The engines ---

// What every engine's page offers the cases; coordinates are CSS pixels of the viewport.
export class EnginePage {
  async evaluate() { throw new Unsupported('evaluate'); }
  async press() { throw new Unsupported('press'); }
  async click() { throw new Unsupported('click'); }
  async tap() { throw new Unsupported('tap'); }
  async screenshot() { throw new Unsupported('screenshot'); }
  async reload() { throw new Unsupported('reload'); }
  // The browser's own Back.
  async back() { throw new Unsupported('back'); }
  async close() {}
}

const chromium = {
  name: 'chromium',
  missing: () => (existsSync(CHROMIUM) ? null : `no chromium at ${CHROMIUM}`),
  async start(url) {
    const { chromium: driver } = await import('playwright-core');
    const browser = await within(30_000, 'chromium to start', driver.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    }));
    return {
      version: browser.version(),
      async open({ viewport, touch = false, setup = '' }) {
        const context = await browser.newContext({ viewport, hasTouch: touch });
        const page = await context.newPage();
        if (setup) await page.addInitScript(setup);
        await page.addInitScript(probeSource());
        await within(20_000, 'the page to load', page.goto(url, { waitUntil: 'load' }));
        return Object.assign(new EnginePage(), {
          evaluate: (fn, arg) => page.evaluate(fn, arg),
          press: (code) => page.keyboard.press(code),
          click: (x, y) => page.mouse.click(x, y),
          tap: (x, y) => {
            if (!touch) throw new Unsupported('this page was opened without touch');
            return page.touchscreen.tap(x, y);
          },
          screenshot: () => page.screenshot(),
          reload: () => within(20_000, 'the page to reload', page.reload({ waitUntil: 'load' })),
          back: () => within(10_000, 'Back', page.goBack()),
          close: () => context.close(),
        });
      },
      async stop() {
        await within(5000, 'chromium to close', browser.close()).catch(() => browser.process?.()?.kill('SIGKILL'));
      },
    };
  },
};

const firefox = {
  name: 'firefox',
  missing: () => (existsSync(FIREFOX) ? null : `no Firefox at ${FIREFOX}`),
  async start(url) {
    const { default: puppeteer } = await import('puppeteer-core');
    const xvfb = await startXvfb();
    let browser;
    try {
      browser = await within(60_000, 'Firefox to start', puppeteer.launch({
        browser: 'firefox',
        executablePath: FIREFOX,
        headless: false,
        env: xvfb.env,
        args: ['--width=1500', '--height=1100'],
      }));
    } catch (problem) {
      await xvfb.stop();
      throw problem;
    }
    const pid = browser.process()?.pid;
    const xdotool = (...args) => run('xdotool', args, { env: xvfb.env });
    // The window Firefox shows the page in, given the keyboard focus.
    async function focusWindow() {
      const { stdout } = await xdotool('search', '--onlyvisible', '--pid', String(pid));
      const windows = stdout.split('\n').filter(Boolean);
      if (!windows.length) throw new Error('Firefox shows no window');
      const window = windows[windows.length - 1];
      await xdotool('windowfocus', '--sync', window);
      return window;
    }
    return {
      version: await browser.version(),
      async open({ viewport, touch = false, setup = '' }) {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport(viewport);
        if (setup) await page.evaluateOnNewDocument(setup);
        await page.evaluateOnNewDocument(probeSource());
        await within(20_000, 'the page to load', page.goto(url, { waitUntil: 'load' }));
        await page.bringToFront();
        await focusWindow();
        // The first key typed into the window only brings the focus into it.
        await xdotool('key', 'shift');
        return Object.assign(new EnginePage(), {
          evaluate: (fn, arg) => page.evaluate(fn, arg),
          async press(code) {
            const key = XDOTOOL_KEYS[code];
            if (!key) throw new Error(`no xdotool name for ${code}`);
            await xdotool('key', key);
          },
          click: (x, y) => page.mouse.click(x, y),
          tap: (x, y) => {
            if (!touch) throw new Unsupported('this page was opened without touch');
            return page.touchscreen.tap(x, y);
          },
          screenshot: async () => Buffer.from(await page.screenshot()),
          reload: () => within(20_000, 'the page to reload', page.reload({ waitUntil: 'load' })),
          // A Back within the page loads nothing, so no load is waited for.
          back: () => within(10_000, 'Back', page.goBack({ timeout: 2000 }).catch((problem) => {
            if (!/timeout/i.test(problem.message)) throw problem;
          })),
          close: () => context.close(),
        });
      },
      async stop() {
        await within(10_000, 'Firefox to close', browser.close()).catch(() => browser.process()?.kill('SIGKILL'));
        await xvfb.stop();
      },
    };
  },
};

// A WebDriver session per page: each starts with storage of its own.
const webkit = {
  name: 'webkit',
  probeByProxy: true,
  missing: () => (!existsSync(WEBKIT_DRIVER) ? `no WebKitWebDriver at ${WEBKIT_DRIVER}`
    : !existsSync(MINIBROWSER) ? `no MiniBrowser at ${MINIBROWSER}` : null),
  async start(url) {
    const { Builder, Capabilities, Key } = await import('selenium-webdriver');
    const xvfb = await startXvfb();
    const port = await freePort();
    const driverProcess = spawn(WEBKIT_DRIVER, [`--port=${port}`], { stdio: ['ignore', 'ignore', 'pipe'], env: xvfb.env });
    // The driver's and MiniBrowser's last words, for a start that never answers.
    let driverLog = '';
    driverProcess.stderr.on('data', (chunk) => { driverLog = (driverLog + chunk).slice(-2000); });
    const stopAll = async () => {
      driverProcess.kill('SIGTERM');
      await xvfb.stop();
    };
    try {
      await within(10_000, 'WebKitWebDriver to listen', listening(port));
    } catch (problem) {
      await stopAll();
      throw problem;
    }
    const seleniumKeys = { Enter: Key.ENTER, Space: Key.SPACE, Escape: Key.ESCAPE, Tab: Key.TAB, KeyI: 'i',
      ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT, ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN };
    const capabilities = () => new Capabilities({
      browserName: 'MiniBrowser',
      // 'eager' would hang the next script; 'normal' waits for load.
      pageLoadStrategy: 'normal',
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
    });
    let version = '';
    return {
      get version() { return version; },
      async open({ viewport, touch = false, setup = '' }) {
        if (touch) throw new Unsupported("WebKitWebDriver's touch actions arrive as mouse events");
        if (setup) throw new Unsupported('WebKitWebDriver runs no script of ours before the page');
        const driver = await within(30_000, 'MiniBrowser to start',
          new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities()).build())
          .catch((problem) => {
            throw new Error(`${problem.message}; WebKitWebDriver's log ends: ${driverLog.trim() || '(nothing)'}`);
          });
        try {
          version = (await driver.getCapabilities()).get('browserVersion') || version;
          await fitViewport(driver, viewport);
          await within(20_000, 'the page to load', driver.get(url));
        } catch (problem) {
          await driver.quit().catch(() => {});
          throw problem;
        }
        return Object.assign(new EnginePage(), {
          evaluate: (fn, arg) => evaluateAsync(driver, fn, arg),
          async press(code) {
            const key = seleniumKeys[code];
            await driver.actions().keyDown(key).keyUp(key).perform();
          },
          async click(x, y) {
            await driver.actions().move({ x: Math.round(x), y: Math.round(y), origin: 'viewport' })
              .press().release().perform();
          },
          screenshot: async () => Buffer.from(await driver.takeScreenshot(), 'base64'),
          reload: () => within(20_000, 'the page to reload', driver.navigate().refresh()),
          back: () => within(10_000, 'Back', driver.navigate().back()),
          close: () => within(10_000, 'MiniBrowser to close', driver.quit()).catch(() => {}),
        });
      },
      stop: stopAll,
    };
  },
};

// A loopback port nobody listens on just now, for WebKitWebDriver to take.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createNetServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Resolves once something accepts connections on the port.
async function listening(port) {
  for (;;) {
    const open = await new Promise((resolve) => {
      const socket = connect(port, '127.0.0.1', () => {
        socket.end();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await sleep(100);
  }
}

// MiniBrowser's window includes its toolbar: grow it until the viewport is the size asked for.
async function fitViewport(driver, viewport) {
  let rect = { width: viewport.width, height: viewport.height };
  for (let attempt = 0; attempt < 3; attempt += 1) {
    await driver.manage().window().setRect(rect);
    const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    if (inner[0] === viewport.width && inner[1] === viewport.height) return;
    rect = { width: rect.width + viewport.width - inner[0], height: rect.height + viewport.height - inner[1] };
  }
}

// Runs `fn(arg)` in the page and waits for its promise, as the other drivers' evaluate does.
async function evaluateAsync(driver, fn, arg) {
  const script = `const done = arguments[arguments.length - 1];
    Promise.resolve().then(() => (${fn})(arguments[0]))
      .then((value) => done({ value: value === undefined ? null : value }), (e) => done({ error: String(e && e.stack || e) }));`;
  const answer = await driver.executeAsyncScript(script, arg === undefined ? null : arg);
  if (answer.error) throw new Error(`in the page: ${answer.error}`);
  return answer.value;
}

export const ENGINES = { chromium, firefox, webkit };

// `name`'s browser on the browser build, served by scripts/serve-web behind
// the loopback proxy. open() takes { viewport, touch, setup, styleDelay,
// missing }: `setup` is a script run before the page's own, `styleDelay` holds
// back the page's style sheets by that many ms, as a slow network would, and
// the paths in `missing` (such as '/tellavo.wasm') answer 404.
export async function startEngine(name) {
  const engine = ENGINES[name];
  const { server, url } = await startServer();
  let proxy;
  let browser;
  try {
    proxy = await startHookProxy(url, { addProbe: Boolean(engine.probeByProxy) });
    browser = await engine.start(proxy.url);
  } catch (problem) {
    await proxy?.stop();
    await stopServer(server);
    throw problem;
  }
  return {
    get version() { return browser.version; },
    // One page at a time: the proxy's settings hold until it is closed.
    async open({ styleDelay = 0, missing = [], ...options }) {
      Object.assign(proxy, { styleDelay, missing });
      const clear = () => Object.assign(proxy, { styleDelay: 0, missing: [] });
      let page;
      try {
        page = await browser.open(options);
      } catch (problem) {
        clear();
        throw problem;
      }
      const close = page.close;
      page.close = async () => {
        clear();
        await close();
      };
      return page;
    },
    async stop() {
      await browser.stop();
      await proxy.stop();
      await stopServer(server);
    },
  };
}
