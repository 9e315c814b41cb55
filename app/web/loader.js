// Loads the game into the page. Checks first that the browser can run it and
// keep its records, and says so in plain words when it cannot; then fetches
// the game's files with a bar of the bytes loaded, registers the service
// worker that keeps the game offline once they are in, and starts tellavo.js
// when the game is wanted.
//
// Plain ES5, so that a browser too old for the game can still read this file
// and tell the player.
(function () {
  'use strict';

  var NO_WEBASSEMBLY = '이 브라우저에서는 게임을 할 수 없습니다. 다른 브라우저로 열어 주세요.';
  var NO_STORAGE = '이 브라우저에서는 기록이 저장되지 않습니다.';
  var NOT_LOADED = '게임을 불러오지 못했습니다. 인터넷 연결을 확인하고 다시 열어 주세요.';

  var loadingText = document.getElementById('loading-text');
  var bar = document.getElementById('loading-bar');
  var notice = document.getElementById('notice');

  function say(element, text) {
    element.textContent = text;
    element.hidden = false;
  }

  // The start screen shows before the game is in; a game that can't come
  // takes it away, so that the message is seen.
  function noGame(text) {
    bar.hidden = true;
    document.getElementById('menu').hidden = true;
    say(loadingText, text);
  }

  var failedOnce = false;
  function failed(problem) {
    if (failedOnce) return;
    failedOnce = true;
    console.error('Tellavo: the game did not load', problem);
    // Nothing of the game will come: the message stands alone, not under an empty canvas.
    document.getElementById('frame').hidden = true;
    noGame(NOT_LOADED);
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function' ||
      typeof fetch !== 'function' || typeof Promise !== 'function') {
    noGame(NO_WEBASSEMBLY);
    return;
  }

  // The names and sizes scripts/web-dist gave the game's files; a page without
  // them loads the files by their plain names, with no total to show.
  var build = { version: '', files: {} };
  try {
    var meta = document.querySelector('meta[name="tellavo-build"]');
    if (meta) build = JSON.parse(meta.getAttribute('content'));
  } catch (problem) {
    console.error('Tellavo: the page carries a build table it cannot read', problem);
  }
  function fileUrl(name) {
    return build.files[name] ? build.files[name].url : name;
  }

  // --- The bar: bytes of the game's files as they arrive, decoded ---

  var total = 0;
  var loaded = 0;
  for (var name in build.files) total += build.files[name].bytes;
  if (total > 0) bar.max = total;
  else bar.removeAttribute('value');  // an indeterminate bar
  function count(bytes) {
    loaded += bytes;
    if (total > 0) bar.value = Math.min(loaded, total);
  }

  var kept = 'serviceWorker' in navigator && Boolean(navigator.serviceWorker.controller);
  function sizeOf(name) {
    return build.files[name] ? build.files[name].bytes : 0;
  }

  // The file's response, its body counted on the bar as it is read.
  function fetchCounted(name) {
    return fetch(fileUrl(name)).then(function (response) {
      if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
      // A kept game comes from the worker's cache at once. Handed on as it is,
      // the browser may also reuse the code it compiled at an earlier visit.
      if (kept || !response.body || typeof ReadableStream !== 'function') {
        count(sizeOf(name));
        return response;
      }
      // One branch of the body is counted here; the other goes on untouched,
      // so the compiler reads it at the browser's own pace, not through script.
      var branches = response.body.tee();
      var reader = branches[1].getReader();
      (function countNext() {
        reader.read().then(function (chunk) {
          if (chunk.done) return;
          count(chunk.value.byteLength);
          countNext();
        }, function () {});
      })();
      return new Response(branches[0], { headers: { 'Content-Type': response.headers.get('Content-Type') || '' } });
    });
  }

  // Compiles while the bytes arrive where the browser can. A host that sends
  // .wasm with another type still works.
  function compile(response) {
    if (typeof WebAssembly.compileStreaming === 'function' && response.body) {
      var typed = /^application\/wasm\b/.test(response.headers.get('Content-Type') || '');
      return WebAssembly.compileStreaming(typed ? response
        : new Response(response.body, { headers: { 'Content-Type': 'application/wasm' } }));
    }
    return response.arrayBuffer().then(function (bytes) { return WebAssembly.compile(bytes); });
  }

  function fetchData() {
    if (!build.files['tellavo.data']) return Promise.resolve(null);
    return fetchCounted('tellavo.data').then(function (response) { return response.arrayBuffer(); });
  }

  // --- Storage: the session records live in IndexedDB ---

  function checkStorage() {
    var request;
    try {
      request = window.indexedDB && window.indexedDB.open('/session_logs');
    } catch (problem) {
      request = null;
    }
    if (!request) {
      say(notice, NO_STORAGE);
      return;
    }
    request.onsuccess = function () { request.result.close(); };
    request.onerror = function () { say(notice, NO_STORAGE); };
  }

  // --- The service worker, once the page's own downloads are done ---

  // Registered only after the page's files are in, so that the worker's copy
  // comes from the browser's cache and the first visit loads each file once.
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !build.version) return;
    var workers = navigator.serviceWorker;
    if (workers.controller) {
      // Browsers look for a new worker only now and then; a new version should
      // be ready by the next load. Offline the look fails, and that is fine.
      workers.ready.then(function (registration) { return registration.update(); }).catch(function () {});
    } else {
      workers.register('sw.js').catch(function (problem) {
        console.error('Tellavo: the game cannot be kept for offline use', problem);
      });
    }
    // An installed game keeps its records even when the device runs short of space.
    if (navigator.storage && navigator.storage.persist && window.matchMedia &&
        window.matchMedia('(display-mode: standalone)').matches) {
      navigator.storage.persist();
    }
  }

  // --- When the game starts ---

  // The start screen is the page's own and paints at once. The game's own
  // start-up holds the main thread for a long moment (a second or more on a
  // slow phone), so it waits until the player reaches for the page, or until
  // the page has stood still for a while after loading: it never holds up the
  // first paint, nor a first touch. A press made before the game is ready is
  // kept by page.js and made again once it is.
  var IDLE_START_MS = 3000;
  var wanted = new Promise(function (resolve) {
    var types = ['pointerdown', 'touchstart', 'keydown'];
    var done = false;
    function start() {
      if (done) return;
      done = true;
      for (var i = 0; i < types.length; i += 1) window.removeEventListener(types[i], start, true);
      resolve();
    }
    for (var i = 0; i < types.length; i += 1) window.addEventListener(types[i], start, { capture: true, passive: true });
    function afterLoad() { setTimeout(start, IDLE_START_MS); }
    if (document.readyState === 'complete') afterLoad();
    else window.addEventListener('load', afterLoad);
  });
  var pageLoaded = new Promise(function (resolve) {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', function () { resolve(); });
  });

  // --- Starting the game ---

  // The start screen's first paint comes before the game's bytes: the
  // frame after it asks for them.
  var painted = new Promise(function (resolve) {
    requestAnimationFrame(function () { setTimeout(resolve, 0); });
  });

  var canvas = document.getElementById('canvas');
  var data = null;
  // Fetched and compiled while tellavo.js waits in the browser's cache.
  var compiled = painted.then(function () {
    var script = document.createElement('link');
    script.rel = 'preload';
    script.as = 'script';
    script.href = fileUrl('tellavo.js');
    document.head.appendChild(script);
    return fetchCounted('tellavo.wasm');
  }).then(compile);
  var instantiated;

  window.Module = {
    canvas: canvas,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.error(text); },
    // The runtime gave up (out of memory, a module this browser can't run, ...):
    // the page shows that the game could not go on.
    onAbort: function () { window.dispatchEvent(new Event('tellavo-failure')); },
    locateFile: fileUrl,
    getPreloadedPackage: function () { return data; },
    instantiateWasm: function (imports, receive) {
      instantiated = compiled.then(function (module) {
        return WebAssembly.instantiate(module, imports).then(function (instance) {
          receive(instance, module);
        }, function (problem) {
          // The module arrived but this browser can't run it: the game can't start.
          console.error('Tellavo: this browser cannot run the game', problem);
          window.dispatchEvent(new Event('tellavo-failure'));
          throw problem;
        });
      });
      instantiated.catch(failed);
      return {};
    },
  };

  function startScript() {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = fileUrl('tellavo.js');
      script.async = true;
      script.addEventListener('load', function () {
        count(build.files['tellavo.js'] ? build.files['tellavo.js'].bytes : 0);
        resolve();
      });
      script.addEventListener('error', function () { reject(new Error('tellavo.js did not load')); });
      document.body.appendChild(script);
    });
  }

  checkStorage();
  compiled.catch(failed);
  // tellavo.js asks for its data file as it starts, so the data comes first.
  var fetched = painted.then(fetchData).then(function (bytes) { data = bytes; });
  Promise.all([compiled, fetched, pageLoaded]).then(keepForOffline, function () {});
  fetched.then(function () { return wanted; }).then(startScript).then(function () {
    return instantiated;
  }).catch(failed);
})();
