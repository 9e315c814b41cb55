// --pre-js of the browser build. Before main runs, mounts IndexedDB-backed
// storage at /session_logs and loads what earlier visits saved there; the game
// writes its session logs there and persists them with FS.syncfs(false, ...).
// Defines nothing global.
(function () {
  function hasIndexedDB() {
    try {
      return typeof indexedDB !== 'undefined' && indexedDB !== null;
    } catch (e) {
      return false;  // a page that may not use storage at all
    }
  }

  function mountSessionLogs() {
    try {
      FS.mkdir('/session_logs');
      // Without IndexedDB, IDBFS would abort the whole program; the folder then
      // stays in memory and the game plays on, keeping no records.
      if (!hasIndexedDB()) {
        err('Tellavo: session logs cannot be kept: this browser has no IndexedDB');
        return;
      }
      FS.mount(IDBFS, {}, '/session_logs');
    } catch (e) {
      err('Tellavo: cannot mount /session_logs: ' + e);
      return;
    }
    var id = 'tellavo-session-logs';
    var done = false;
    function finish(problem) {
      if (done) return;
      done = true;
      if (problem) {
        err('Tellavo: earlier session logs not loaded: ' + problem);
        // Saving now would replace the stored logs with this visit's alone.
        Module['__tellavoLogsNotLoaded'] = true;
      }
      removeRunDependency(id);
    }
    addRunDependency(id);
    // An IndexedDB that never answers (some private modes) must not keep the
    // game from starting.
    var timer = setTimeout(function () { finish('IndexedDB did not answer'); }, 5000);
    FS.syncfs(true, function (e) {
      clearTimeout(timer);
      finish(e);
    });
  }
  if (!Module['preRun']) Module['preRun'] = [];
  else if (typeof Module['preRun'] == 'function') Module['preRun'] = [Module['preRun']];
  Module['preRun'].push(mountSessionLogs);
})();
