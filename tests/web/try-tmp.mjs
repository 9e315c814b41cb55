import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';
const dir = process.argv[2];
const server = spawn('python3', ['/work/wt/web-offline/scripts/serve-web', dir, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
let out = '';
server.stdout.on('data', (c) => { out += c; });
await new Promise((r) => setTimeout(r, 800));
const url = /http:\/\/127\.0\.0\.1:\d+\//.exec(out)[0];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
for (let i = 0; i < 4; i++) {
const context = await browser.newContext();
const page = await context.newPage();
await page.addInitScript(() => {
  let installed; window.__t = [];
  Object.defineProperty(window, '__mirelGameUi', { configurable: true, get() { return installed; }, set(ui) { installed = { ...ui, setState(t) { window.__t.push(performance.now()); return ui.setState(t); } }; } });
});
await page.goto(url);
await page.waitForFunction(() => window.__t.length > 0, null, { timeout: 20000 });
console.log(await page.evaluate(() => JSON.stringify({ first: Math.round(window.__t[0]), dcl: Math.round(performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd), res: performance.getEntriesByType('resource').map(e => [e.name.split('/').pop().slice(0, 18), Math.round(e.startTime), Math.round(e.responseEnd)]) })));
await context.close();
}
await browser.close();
server.kill();
