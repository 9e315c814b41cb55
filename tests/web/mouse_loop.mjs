// For hunting a fault that shows once in many runs: plays the engine suite's
// game by mouse over and over in one browser, a fresh page each round, and
// prints each round's outcome, the page's memory and, for a failure, what the
// page reported with its stacks. Not part of ctest.
//
//   TELLAVO_ENGINE=webkit TELLAVO_WEB_DIR=build/web/web node tests/web/mouse_loop.mjs [rounds]
//
// JSC_<option> variables in the environment reach WebKit's engine, e.g.
// JSC_useOMGJIT=false to run without its top tier.
import { EngineGame } from './engine_game.mjs';
import { startEngine } from './engines.mjs';

const engineName = process.env.TELLAVO_ENGINE || 'webkit';
const rounds = Number(process.argv[2] || 50);
const VIEWPORT = { width: 1280, height: 800 };

async function playByMouse(game) {
  await game.menu();
  await game.clickElement('#start-button');
  for (let level = 0; level < 2; level += 1) {
    if (level > 0) await game.clickElement('#modal-primary');
    for (let i = 0; i < 5; i += 1) await game.playQuestion({ by: 'mouse' });
    await game.dialog('단계를 마쳤습니다');
  }
  const problem = await game.problem();
  if (problem) throw new Error(problem);
}

const browser = await startEngine(engineName);
let failures = 0;
for (let round = 1; round <= rounds; round += 1) {
  const started = Date.now();
  let page;
  let game;
  try {
    page = await browser.open({ viewport: VIEWPORT });
    game = new EngineGame(page);
    await playByMouse(game);
    // The wasm memory's size: a growth during play would show here.
    const memory = await page.evaluate(() => (typeof wasmMemory === 'undefined' ? null : wasmMemory.buffer.byteLength));
    console.log(`round ${round}: ok in ${Date.now() - started} ms, memory ${memory}`);
  } catch (problem) {
    failures += 1;
    const reported = await game?.problem().catch(() => '');
    console.log(`round ${round}: FAIL ${problem.message}${reported && !problem.message.includes(reported) ? `\n${reported}` : ''}`);
  } finally {
    await page?.close();
  }
}
console.log(`${failures} of ${rounds} rounds failed`);
await browser.stop();
