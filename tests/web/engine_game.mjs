// The game as a player meets it, over any engine's EnginePage: waiting for
// what the page shows (from the payloads the probe keeps), pressing where the
// page shows it, and playing questions by keyboard, mouse or touch.
import { PayloadWaits, RIGHT, SCREEN, reversed, sleep } from './support.mjs';

// The most game time one animation frame runs (FixedStepClock: 15 steps of 1/60 s).
const MAX_FRAME_STEP_MS = 250;

// The option a run of arrow keys from the first one reaches, in the game's two columns.
const ARROWS_TO = [[], ['ArrowRight'], ['ArrowDown'], ['ArrowRight', 'ArrowDown']];

export class EngineGame extends PayloadWaits {
  constructor(page) {
    super();
    this.page = page;
    this.payloads = [];  // { state, frame, now }, in the order the page got them
  }

  async fetch() {
    const fresh = await this.page.evaluate((known) => window.__tellavoProbe.payloads.slice(known), this.payloads.length);
    for (const entry of fresh) this.payloads.push({ ...entry, state: JSON.parse(entry.text) });
  }

  async payloadTexts() {
    await this.fetch();
    return this.payloads.map((entry) => entry.text);
  }

  // With each error's stack on the lines after, where the engine gave one: a
  // trap in the game's wasm names the functions it ran through.
  async problem() {
    const errors = await this.errors();
    if (!errors.length) return '';
    const stacks = await this.page.evaluate(() => window.__tellavoProbe.errorStacks);
    return [`the page reported: ${errors.join(' | ')}`, ...stacks.filter(Boolean)].join('\n');
  }

  errors() { return this.page.evaluate(() => window.__tellavoProbe.errors); }
  metrics() { return this.page.evaluate(() => ({ ...window.__mirelCanvasMetrics })); }

  // The centre of a page element, or null when it isn't shown.
  elementCenter(selector) {
    return this.page.evaluate((css) => {
      const element = document.querySelector(css);
      if (!element || element.getClientRects().length === 0) return null;
      const box = element.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }, selector);
  }

  async clickElement(selector) {
    const point = await this.elementCenter(selector);
    if (!point) throw new Error(`${selector} is not shown`);
    await this.page.click(point.x, point.y);
  }

  async blockCenter(block) {
    const m = await this.metrics();
    return { x: m.left + ((block.x + block.w / 2) * m.width) / SCREEN.width,
      y: m.top + ((block.y + block.h / 2) * m.height) / SCREEN.height };
  }

  async pressBlock(block, by) {
    const point = await this.blockCenter(block);
    if (by === 'touch') await this.page.tap(point.x, point.y);
    else await this.page.click(point.x, point.y);
  }

  // One question: read the digits, end the study, pick the reversed option
  // (or a wrong one); `by` is 'keyboard', 'mouse' or 'touch'. Resolves to the
  // toast's text once the toast has gone.
  async playQuestion({ by = 'mouse', correct = true } = {}) {
    const study = await this.study();
    const wanted = reversed(study.contentBlocks[1].text);
    if (by === 'keyboard') await this.page.press('Space');
    else await this.pressBlock(study.contentBlocks[0], by);
    const answers = await this.answers();
    const options = answers.contentBlocks.slice(1);
    const index = options.findIndex((block) => (block.text === wanted) === correct);
    if (by === 'keyboard') {
      for (const key of ARROWS_TO[index]) await this.page.press(key);
      await this.page.press('Enter');
    } else {
      await this.pressBlock(options[index], by);
    }
    const feedback = await this.toast();
    await this.until('the toast to pass', (s) => s.toastText === '', { keep: true });
    return feedback.toastText;
  }

  async playRight(count, by) {
    const toasts = [];
    for (let i = 0; i < count; i += 1) toasts.push(await this.playQuestion({ by }));
    return toasts.filter((text) => text !== RIGHT);
  }

  // What the page's download link saves, as { name, type, text }, or null when it saves nothing.
  async download({ timeout = 5000 } = {}) {
    const before = await this.page.evaluate(() => window.__tellavoProbe.downloads.length);
    await this.clickElement('#download-log');
    const deadline = Date.now() + timeout;
    for (;;) {
      const saved = await this.page.evaluate((n) => window.__tellavoProbe.downloads[n] || null, before);
      if (saved) return saved;
      if (Date.now() > deadline) return null;
      await sleep(50);
    }
  }

  // Each toast by the animation frames' time stamps: `shown`, from the frame
  // that first showed it to the frame that first showed it gone, and `gap`,
  // how long before that frame the one before it ran: a frame shows what has
  // happened by its time, so the toast ended somewhere in that gap. With
  // `nextQuestion`, the frame that took it away showed the next question.
  // `framesPerSecond` is the rate over the toasts.
  async toastSpans() {
    const stamps = await this.page.evaluate(() => window.__tellavoProbe.frameTimes);
    const before = (time) => stamps.filter((stamp) => stamp < time).pop() ?? time;
    // The game's time between two frames: real time, but at most a quarter
    // second a frame (the browser's game clock), so that below 4 frames a
    // second the game's time runs slower than the wall's.
    const played = (from, to) => {
      let total = 0;
      let last = from;
      for (const stamp of stamps.filter((t) => t > from && t <= to)) {
        total += Math.min(stamp - last, MAX_FRAME_STEP_MS);
        last = stamp;
      }
      return total;
    };
    const spans = [];
    let shown = null;
    for (const entry of this.payloads) {
      const showing = entry.state.toastText !== '';
      if (showing && !shown) shown = entry;
      else if (!showing && shown) {
        const gap = entry.frame - before(entry.frame);
        spans.push({ shown: entry.frame - shown.frame, gap, played: played(shown.frame, entry.frame),
          playedBefore: played(shown.frame, before(entry.frame)),
          nextQuestion: entry.state.contentBlocks.length === 3, from: shown.frame, to: entry.frame });
        shown = null;
      }
    }
    const during = spans.length ? stamps.filter((t) => t >= spans[0].from && t <= spans[spans.length - 1].to) : [];
    const framesPerSecond = during.length > 1 ? ((during.length - 1) * 1000) / (during[during.length - 1] - during[0]) : 0;
    return { spans, framesPerSecond };
  }
}

// Why `span` is no toast of 1 s ± 60 ms of the game's time, or null when it
// is one: it goes with the first frame after the second is up. Where frames
// come at 4 a second or more, the game's time is the wall's.
export function toastProblem(span) {
  if (!span.nextQuestion) return 'the next question did not show as the toast went';
  if (span.played >= 940 && span.playedBefore <= 1060) return null;
  const slow = span.played < span.shown - 1 ? `, ${span.played.toFixed(0)} ms of the game's time` : '';
  return `a toast lasted ${span.shown.toFixed(0)} ms${slow}` +
    (span.gap > 20 ? ` (ending in a gap of ${span.gap.toFixed(0)} ms between frames)` : '');
}

export function describeToasts({ spans, framesPerSecond }) {
  return `toasts of ${spans.map((span) => span.shown.toFixed(0)).join(', ')} ms at ${framesPerSecond.toFixed(0)} frames a second`;
}
