// --pre-js of the browser build: where the session records are kept.
// Before main runs it mounts IndexedDB-backed storage at /session_logs, loads
// what earlier visits saved there, and takes this page's Web Lock, so that no
// other page takes this one's journals for a closed tab's. The game appends
// its rows to the files in memory; keepLogs then writes them to IndexedDB
// under a lock that all pages share, merged into what the storage holds, so
// that two pages never write over each other's rows. A journal leaves
// localStorage only once the storage has taken its rows. Defines nothing
// global: what the game calls hangs on Module.
(function () {
  var FOLDER = '/session_logs';
  var PAGE_LOCK = 'tellavo-page:';
  var RECORDS_LOCK = 'tellavo-records';
  var TAB_PROGRAM = 'tellavo-tab-program';
  var ENDING_PAGE_WAIT_MS = 2000;
  var RETRY_MS = 5000;
  var NOTICE_MS = 10000;
  var RECORDS_WAIT = '기록을 저장하지 못했습니다. 저장할 수 있게 되면 다시 저장합니다.';

  var program = Math.random().toString(36).slice(2, 10) + Date.now().toString(36);
  Module['__tellavoProgram'] = program;
  // Other pages' programs that still play: their journals are theirs. null
  // where the browser has no Web Locks, '*' when the lock could not be had.
  Module['__tellavoLivePrograms'] = null;

  var mounted = false;
  var storedLength = {};  // path -> bytes the storage held when this page last read or wrote it
  var syncedLength = {};  // path -> bytes of the file in memory that match the storage
  var openJournals = {};  // localStorage key -> text: every journal not yet removed
  var removeAfterKeep = {};
  var keeping = false;
  var keepAgain = false;
  var retryTimer = null;
  var noticeGiven = false;

  function hasIndexedDB() {
    try {
      return typeof indexedDB !== 'undefined' && indexedDB !== null;
    } catch (e) {
      return false;  // a page that may not use storage at all
    }
  }

  function hasLocks() {
    try {
      var locks = navigator['locks'];
      return !!(locks && locks['request'] && locks['query']);
    } catch (e) {
      return false;
    }
  }

  // --- The notice: told once a visit, calmly, in our own element ---

  function recordsWait() {
    if (noticeGiven || typeof document === 'undefined') return;
    var element = document.getElementById('record-notice');
    if (!element) return;
    noticeGiven = true;
    element.textContent = RECORDS_WAIT;
    element.hidden = false;
    setTimeout(function () { element.hidden = true; }, NOTICE_MS);
  }
  Module['__tellavoRecordNotice'] = recordsWait;

  // --- Journals: localStorage, with a copy in memory for when it refuses ---

  var putOnHide = false;

  function putJournal(key, text) {
    openJournals[key] = text;
    if (!putOnHide && typeof window !== 'undefined') {
      putOnHide = true;
      window.addEventListener('pagehide', putOpenJournals);
    }
    try {
      localStorage.setItem(key, text);
      return true;
    } catch (e) {
      return false;
    }
  }
  Module['__tellavoPutJournal'] = putJournal;

  // A storage that refused a journal (a full quota) may take it later: as
  // the page is hidden, and at each retry.
  function putOpenJournals() {
    for (var key in openJournals) {
      try { localStorage.setItem(key, openJournals[key]); } catch (e) {}
    }
  }

  // --- The log files: in memory, kept in IndexedDB as IDBFS lays them out ---

  // Each player's logs lie in players/<id>/ and are kept as the guest's are;
  // the list of players beside them is replaced whole (last write wins).
  var PLAYERS = FOLDER + '/players';
  var PLAYER_LIST = PLAYERS + '/players.csv';

  function entriesOf(folder, wanted) {
    var paths = [];
    FS.readdir(folder).forEach(function (name) {
      if (name.charAt(0) === '.') return;
      var path = folder + '/' + name;
      if (wanted(FS.stat(path).mode)) paths.push(path);
    });
    return paths;
  }

  // The player folders, which IDBFS needs stored as entries of their own
  // before it can lay out the files in them at the next load.
  function playerFolders() {
    try {
      if (!FS.analyzePath(PLAYERS).exists) return [];
      return [PLAYERS].concat(entriesOf(PLAYERS, FS.isDir));
    } catch (e) {
      return [];
    }
  }

  function logFiles() {
    var paths = [];
    try {
      paths = entriesOf(FOLDER, FS.isFile);
      playerFolders().forEach(function (folder) { paths = paths.concat(entriesOf(folder, FS.isFile)); });
    } catch (e) {}
    return paths;
  }

  function noteSynced() {
    logFiles().forEach(function (path) {
      var length = FS.readFile(path).length;
      storedLength[path] = length;
      syncedLength[path] = length;
    });
  }

  function joined(a, b) {
    var bytes = new Uint8Array(a.length + b.length);
    bytes.set(a, 0);
    bytes.set(b, a.length);
    return bytes;
  }

  // The records of `text`, each with its line end.
  function linesOf(text) {
    return text.match(/[^\n]*\n|[^\n]+$/g) || [];
  }

  function bare(line) {
    return line.replace(/\r?\n$/, '');
  }

  // What the storage should hold: what it holds, and after it the rows this
  // page added since it last looked. When another page has written since,
  // the rows go after that page's, and a row the storage already has (a
  // journal two pages both recovered) goes in once.
  function merged(path, stored, local) {
    if (path === PLAYER_LIST) return { bytes: local, changed: true, local: true };
    var fresh = local.subarray(Math.min(syncedLength[path] || 0, local.length));
    if (stored === null) return { bytes: local, changed: local.length > 0, local: true };
    if (stored.length === storedLength[path]) {
      return { bytes: joined(stored, fresh), changed: fresh.length > 0, local: true };
    }
    var storedText = new TextDecoder().decode(stored);
    var held = {};
    linesOf(storedText).forEach(function (line) { held[bare(line)] = true; });
    var added = '';
    linesOf(new TextDecoder().decode(fresh)).forEach(function (line) {
      var row = bare(line);
      if (row === '' || held[row]) return;
      held[row] = true;
      added += /\n$/.test(line) ? line : line + '\r\n';
    });
    if (added && storedText && !/\n$/.test(storedText)) added = '\r\n' + added;
    return { bytes: joined(stored, new TextEncoder().encode(added)), changed: added !== '', local: false };
  }

  // Writes the files to IndexedDB in one transaction; resolves to whether
  // the storage took them.
  function writeLogs() {
    return new Promise(function (resolve) {
      if (!mounted) return resolve(false);
      var paths = logFiles();
      if (!paths.length) return resolve(true);
      IDBFS.getDB(FOLDER, function (problem, db) {
        if (problem) {
          console.error('Tellavo: saving the session log failed', problem);
          return resolve(false);
        }
        var results = {};
        var transaction;
        try {
          transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        } catch (e) {
          console.error('Tellavo: saving the session log failed', e);
          return resolve(false);
        }
        var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
        var failed = null;
        transaction.oncomplete = function () {
          if (failed) return resolve(false);
          paths.forEach(function (path) {
            var result = results[path];
            if (!result) return;
            if (!result.local) {
              // Another page's rows join this one's copy; rows added while the
              // storage wrote come after them, still to be kept.
              var now = FS.readFile(path);
              FS.writeFile(path, joined(result.bytes, now.subarray(Math.min(result.localLength, now.length))));
            }
            storedLength[path] = result.bytes.length;
            syncedLength[path] = result.local ? result.localLength : result.bytes.length;
          });
          resolve(true);
        };
        transaction.onabort = transaction.onerror = function (event) {
          if (event && event.preventDefault) event.preventDefault();
          if (!failed) {
            failed = transaction.error || 'the transaction was aborted';
            console.error('Tellavo: saving the session log failed', failed);
          }
          resolve(false);
        };
        playerFolders().forEach(function (folder) {
          try {
            store.put({ 'timestamp': new Date(), 'mode': FS.stat(folder).mode }, folder);
          } catch (e) {
            failed = e;
          }
        });
        paths.forEach(function (path) {
          var local = FS.readFile(path);
          var mode = FS.stat(path).mode;
          var request = store.get(path);
          request.onsuccess = function () {
            var entry = request.result;
            var stored = entry && entry['contents'] ? new Uint8Array(entry['contents']) : null;
            var result = merged(path, stored, local);
            result.localLength = local.length;
            results[path] = result;
            if (!result.changed) return;
            try {
              store.put({ 'timestamp': new Date(), 'mode': mode, 'contents': result.bytes }, path);
            } catch (e) {
              failed = e;
              console.error('Tellavo: saving the session log failed', e);
              try { transaction.abort(); } catch (ignored) {}
            }
          };
        });
      });
    });
  }

  function underRecordsLock(work) {
    if (!hasLocks()) return work();
    return navigator['locks']['request'](RECORDS_LOCK, work).catch(function (problem) {
      console.error('Tellavo: saving the session log failed', problem);
      return false;
    });
  }

  // Keeps the log files as they are now; then forgets `journal`, whose rows
  // they hold. One write at a time: a call during one runs after it.
  function keepLogs(journal) {
    if (journal) removeAfterKeep[journal] = true;
    if (keeping) {
      keepAgain = true;
      return;
    }
    keeping = true;
    var covered = Object.keys(removeAfterKeep);
    underRecordsLock(writeLogs).then(function (kept) {
      keeping = false;
      if (kept) {
        // New rows for the centre's hub, when this page has joined one (hub_sync.js).
        if (typeof window !== 'undefined') window.dispatchEvent(new Event('tellavo-records-kept'));
        covered.forEach(function (key) {
          delete removeAfterKeep[key];
          delete openJournals[key];
          try { localStorage.removeItem(key); } catch (e) {}
        });
      } else {
        recordsWait();
        retryLater();
      }
      if (keepAgain) {
        keepAgain = false;
        keepLogs();
      }
    });
  }
  Module['__tellavoKeepLogs'] = keepLogs;

  // Deletes `folder` and everything in it from the storage for good: a
  // removed player's records.
  function forgetFolder(folder) {
    if (!mounted) return;
    underRecordsLock(function () {
      return new Promise(function (resolve) {
        IDBFS.getDB(FOLDER, function (problem, db) {
          if (problem) {
            console.error('Tellavo: a removed player\'s records could not be deleted', problem);
            return resolve(false);
          }
          try {
            var transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
            var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
            store['delete'](folder);
            store['delete'](IDBKeyRange.bound(folder + '/', folder + '/\uffff'));
            transaction.oncomplete = function () { resolve(true); };
            transaction.onabort = transaction.onerror = function () {
              console.error('Tellavo: a removed player\'s records could not be deleted', transaction.error);
              resolve(false);
            };
          } catch (e) {
            console.error('Tellavo: a removed player\'s records could not be deleted', e);
            resolve(false);
          }
        });
      });
    });
  }
  Module['__tellavoForgetFolder'] = forgetFolder;

  function retryLater() {
    if (retryTimer !== null) return;
    retryTimer = setTimeout(function () {
      retryTimer = null;
      putOpenJournals();
      keepLogs();
    }, RETRY_MS);
  }

  // --- A page joined to a centre: the centre's players are the list ---

  var COLORS = ['#d9480f', '#1971c2', '#2f9e44', '#ae3ec9', '#c2255c', '#0c8599', '#e67700', '#5f3dc4'];
  var NAME_MAX = 20;
  var PLAYER_LIMIT = 20;

  // As the game writes a field: quoted only when it must be.
  function csvField(text) {
    text = String(text);
    return /[,"\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  function listedPlayers() {
    try {
      var text = new TextDecoder().decode(FS.readFile(PLAYER_LIST));
      return linesOf(text).slice(1).map(function (line) {
        var fields = bare(line).match(/("([^"]|"")*"|[^,]*)(,|$)/g) || [];
        return fields.map(function (field) {
          field = field.replace(/,$/, '');
          return /^"/.test(field) ? field.slice(1, -1).replace(/""/g, '"') : field;
        });
      });
    } catch (e) {
      return [];
    }
  }

  // A name as the game keeps one: trimmed, without control characters, at
  // most NAME_MAX code points and no other player's.
  function tileName(player, taken) {
    var base = String(player['display_name'] || player['code'] || '').normalize('NFC')
      .replace(/[\u0000-\u001f\u007f-\u009f]/g, '').trim();
    var name = Array.from(base).slice(0, NAME_MAX).join('').trim() || '?';
    for (var n = 2; taken[name]; n++) {
      var suffix = ' ' + n;
      name = Array.from(base).slice(0, NAME_MAX - suffix.length).join('').trim() + suffix;
    }
    taken[name] = true;
    return name;
  }

  // Writes the list before the game reads it: the centre's players first
  // (kept with the colour they had here), then any this device added itself.
  function takeCentrePlayers() {
    var hub = typeof window !== 'undefined' ? window['__tellavoHub'] : null;
    if (!hub || !hub['joined']()) return;
    var centre = hub['players']();
    if (!centre.length) return;
    var before = listedPlayers();
    var colorOf = {};
    before.forEach(function (fields) { colorOf[fields[0]] = fields[2]; });
    var taken = {};
    var rows = [];
    var now = new Date();
    var pad = function (n) { return (n < 10 ? '0' : '') + n; };
    var stamp = now.getFullYear() + '-' + pad(now.getMonth() + 1) + '-' + pad(now.getDate()) + 'T' +
      pad(now.getHours()) + ':' + pad(now.getMinutes()) + ':' + pad(now.getSeconds());
    centre.slice(0, PLAYER_LIMIT).forEach(function (player, i) {
      var added = before.filter(function (fields) { return fields[0] === player['id']; })[0];
      rows.push([player['id'], tileName(player, taken), colorOf[player['id']] || COLORS[i % COLORS.length],
                 added ? added[3] : stamp]);
    });
    before.forEach(function (fields) {
      if (fields.length !== 4 || !/^[0-9a-f]{16}$/.test(fields[0]) || rows.length >= PLAYER_LIMIT) return;
      rows.push([fields[0], tileName({ 'display_name': fields[1] }, taken), fields[2], fields[3]]);
    });
    var text = 'id,name,color,added_at\r\n' + rows.map(function (row) {
      return row.map(csvField).join(',') + '\r\n';
    }).join('');
    try {
      if (!FS.analyzePath(PLAYERS).exists) FS.mkdir(PLAYERS);
      FS.writeFile(PLAYER_LIST, text);
    } catch (e) {
      err('Tellavo: the centre\'s players could not be listed: ' + e);
    }
  }

  // --- Before main: the stored logs, and this page's lock ---

  function waitFor(id, start) {
    var done = false;
    addRunDependency(id);
    start(function () {
      if (done) return;
      done = true;
      removeRunDependency(id);
    });
  }

  function mountSessionLogs() {
    try {
      FS.mkdir(FOLDER);
      // Without IndexedDB, IDBFS would abort the whole program; the folder then
      // stays in memory and the game plays on, keeping no records.
      if (!hasIndexedDB()) {
        err('Tellavo: session logs cannot be kept: this browser has no IndexedDB');
        return;
      }
      FS.mount(IDBFS, {}, FOLDER);
      mounted = true;
    } catch (e) {
      err('Tellavo: cannot mount /session_logs: ' + e);
      return;
    }
    waitFor('tellavo-session-logs', function (done) {
      // An IndexedDB that never answers (some private modes) must not keep the
      // game from starting; the rows of this visit are merged in when it answers.
      var timer = setTimeout(function () {
        err('Tellavo: earlier session logs not loaded: IndexedDB did not answer');
        done();
      }, 5000);
      FS.syncfs(true, function (problem) {
        clearTimeout(timer);
        if (problem) err('Tellavo: earlier session logs not loaded: ' + problem);
        else noteSynced();
        takeCentrePlayers();
        done();
      });
    });
  }

  // The program this tab showed before this page (a reload), which
  // sessionStorage keeps for the tab; from now on, this page's.
  function takeTabProgram() {
    try {
      var earlier = sessionStorage.getItem(TAB_PROGRAM);
      sessionStorage.setItem(TAB_PROGRAM, program);
      return earlier && earlier !== program ? earlier : null;
    } catch (e) {
      return null;
    }
  }

  // The browser may free the lock of the page a reload replaced only after
  // this page has looked: a while is given for that, so that the session it
  // cut off is recovered at this load, not the next. A tab copied with its
  // sessionStorage, still open, just costs that while.
  function untilEnded(earlier) {
    if (!earlier || typeof AbortController !== 'function') return Promise.resolve();
    var giveUp = new AbortController();
    var timer = setTimeout(function () { giveUp['abort'](); }, ENDING_PAGE_WAIT_MS);
    return navigator['locks']['request'](PAGE_LOCK + earlier, { 'signal': giveUp['signal'] }, function () {})
      .catch(function () {})
      .then(function () { clearTimeout(timer); });
  }

  // The lock is held as long as the page lives; the other pages holding one
  // now are the programs still playing.
  function holdPageLock() {
    if (!hasLocks()) return;
    var earlier = takeTabProgram();
    waitFor('tellavo-page-lock', function (done) {
      var timer = setTimeout(function () {
        Module['__tellavoLivePrograms'] = '*';
        done();
      }, 3000 + (earlier ? ENDING_PAGE_WAIT_MS : 0));
      navigator['locks']['request'](PAGE_LOCK + program, function () {
        untilEnded(earlier).then(function () {
          return navigator['locks']['query']();
        }).then(function (state) {
          Module['__tellavoLivePrograms'] = (state['held'] || []).map(function (lock) { return lock['name']; })
            .filter(function (name) { return name.indexOf(PAGE_LOCK) === 0; })
            .map(function (name) { return name.slice(PAGE_LOCK.length); });
        }, function () {
          Module['__tellavoLivePrograms'] = '*';
        }).then(function () {
          clearTimeout(timer);
          done();
        });
        return new Promise(function () {});
      }).catch(function () {
        Module['__tellavoLivePrograms'] = '*';
        clearTimeout(timer);
        done();
      });
    });
  }

  if (!Module['preRun']) Module['preRun'] = [];
  else if (typeof Module['preRun'] == 'function') Module['preRun'] = [Module['preRun']];
  Module['preRun'].push(mountSessionLogs);
  Module['preRun'].push(holdPageLock);
})();
