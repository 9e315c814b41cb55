// scratch: time to the first payload in an engine, several pages in a row
import { EngineGame } from './engine_game.mjs';
import { startEngine } from './engines.mjs';
const n = Number(process.argv[2] || 4);
const browser = await startEngine(process.env.TELLAVO_ENGINE || 'webkit');
for (let i = 0; i < n; i += 1) {
  const t0 = Date.now();
  const page = await browser.open({ viewport: { width: 1280, height: 800 } });
  const loaded = Date.now() - t0;
  const game = new EngineGame(page);
  let ok = true;
  try { await game.menu({ timeout: 40_000 }); } catch (e) { ok = false; console.log(String(e.message).slice(0, 300)); }
  const info = await page.evaluate(() => {
    const r = {};
    for (const e of performance.getEntriesByType('resource')) r[e.name.split('/').pop().split('?')[0]] = [Math.round(e.startTime), Math.round(e.responseEnd)];
    const nav = performance.getEntriesByType('navigation')[0];
    return { first: window.__tellavoProbe.payloads[0] ? Math.round(window.__tellavoProbe.payloads[0].now) : null,
      load: nav ? Math.round(nav.loadEventEnd) : null, errors: window.__tellavoProbe.errors, r };
  });
  console.log(JSON.stringify({ i, ok, openMs: loaded, firstPayload: info.first, loadEvent: info.load, errors: info.errors, res: info.r }));
  await page.close();
}
await browser.stop();
