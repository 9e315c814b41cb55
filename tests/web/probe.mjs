// Runs in the page before its scripts: the one wrapper of the bridge the page
// installs in window.__mirelGameUi. Whoever watches or steers the bridge (the
// probe, the chromium tests' instrument, the web bench) does it through
// window.__gameUiTap: `onSetState` and `onFocus` are called with each
// payload and focus request, `answer()` may hand the game a word in place of
// the page's own, `hidden` keeps the bridge out of the game's sight, and
// `throwOnSetState` makes setState fail once the page has had the payload.
export function tapGameUi() {
  if (window.__gameUiTap) return;
  const tap = { onSetState: [], onFocus: [], answer: () => undefined, hidden: false, throwOnSetState: false };
  window.__gameUiTap = tap;
  let installed;
  Object.defineProperty(window, '__mirelGameUi', {
    configurable: true,
    get() { return tap.hidden ? undefined : installed; },
    set(ui) {
      installed = {
        focusCanvas() {
          for (const seen of tap.onFocus) seen();
          return ui.focusCanvas();
        },
        consumeAction() {
          const word = tap.answer();
          return word !== undefined ? word : ui.consumeAction();
        },
        setState(text) {
          for (const seen of tap.onSetState) seen(text);
          if (tap.throwOnSetState) throw new Error('setState is broken');
          return ui.setState(text);
        },
      };
    },
  });
}

// `setup`, a function for the page, run after the tap is in place.
export function withTap(setup) {
  return `(${tapGameUi})();\n(${setup})();\n`;
}

// The script every engine runs in the page before the page's own: it keeps
// each state payload with the animation frame's time stamp, catches errors in
// the page (MiniBrowser's console never reaches its driver), and keeps what the
// page's download link saves instead of letting the engine save a file.
function probe() {
  if (window.__tellavoProbe) return;
  const p = { payloads: [], errors: [], errorStacks: [], downloads: [], frames: 0, frameTime: 0, frameTimes: [] };
  window.__tellavoProbe = p;

  window.addEventListener('error', (event) => {
    p.errors.push(`error: ${event.message}`);
    p.errorStacks.push(String(event.error?.stack ?? ''));
  });
  window.addEventListener('unhandledrejection', (event) => p.errors.push(`unhandled rejection: ${event.reason}`));
  const consoleError = console.error;
  console.error = function (...args) {
    p.errors.push(`console.error: ${args.map(String).join(' ')}`);
    return consoleError.apply(console, args);
  };
  document.addEventListener('securitypolicyviolation', (event) => {
    p.errors.push(`policy violation: ${event.violatedDirective} ${event.blockedURI}`);
  });

  // The time stamp of the animation frame being run, whoever drives the frames.
  const request = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) => request.call(window, (time) => {
    p.frames += 1;
    p.frameTime = time;
    p.frameTimes.push(time);
    callback(time);
  });

  window.__gameUiTap.onSetState.push((text) => p.payloads.push({ text, frame: p.frameTime, now: performance.now() }));

  const blobs = new Map();
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = function (object) {
    const url = createObjectURL.call(URL, object);
    if (object instanceof Blob) blobs.set(url, object);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    const blob = this.download ? blobs.get(this.href) : undefined;
    if (!blob) return click.call(this);
    const name = this.download;
    blob.text().then((text) => p.downloads.push({ name, type: blob.type, text }));
    return undefined;
  };
}

export function probeSource() {
  return withTap(probe);
}
