// The script every engine runs in the page before the page's own: it keeps
// each state payload with the animation frame's time stamp, catches errors in
// the page (MiniBrowser's console never reaches its driver), and keeps what the
// page's download link saves instead of letting the engine save a file.
function probe() {
  if (window.__tellavoProbe) return;
  const p = { payloads: [], errors: [], downloads: [], frames: 0, frameTime: 0, frameTimes: [] };
  window.__tellavoProbe = p;

  window.addEventListener('error', (event) => p.errors.push(`error: ${event.message}`));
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

  let installed;
  Object.defineProperty(window, '__mirelGameUi', {
    configurable: true,
    get() { return installed; },
    set(ui) {
      installed = {
        focusCanvas: () => ui.focusCanvas(),
        consumeAction: () => ui.consumeAction(),
        setState(text) {
          p.payloads.push({ text, frame: p.frameTime, now: performance.now() });
          return ui.setState(text);
        },
      };
    },
  });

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
  return `(${probe})();\n`;
}
