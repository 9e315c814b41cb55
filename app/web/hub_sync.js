// Sends the records of a joined page to its centre's hub, each row exactly
// once. The files stay where pre.js keeps them (IndexedDB) and stay whole;
// this reads them, gives every row an id that stays the same across reloads
// and resends, and marks what the hub took only once it has answered. One
// tab sends at a time (a Web Lock); the game never waits on any of it.
'use strict';

(function () {
  const DEVICE_KEY = 'tellavo-hub-device';      // set by the join page: {device_id, token, centre}
  const PLAYERS_KEY = 'tellavo-hub-players';    // the centre's players, kept for offline use
  const STATUS_KEY = 'tellavo-hub-status';      // what the progress view's line says
  const MARKS_DB = 'tellavo-hub';
  const MARKS_STORE = 'marks';                  // player id -> {rowId: 't' taken | 'r' refused}
  const FILES_DB = '/session_logs';             // pre.js's IndexedDB, laid out as IDBFS does
  const FILES_STORE = 'FILE_DATA';
  const PLAYERS_FOLDER = '/session_logs/players/';
  const KINDS = [
    { kind: 'sessions', file: 'selvaro_37_digit_span_backward_sessions.csv' },
    { kind: 'trials', file: 'selvaro_37_digit_span_backward_trials.csv' },
  ];
  const INTEGER_COLUMNS = new Set(['duration_seconds', 'level', 'question', 'length', 'chosen', 'correct',
    'study_ms', 'answer_ms', 'levels_cleared', 'correct_actions', 'wrong_actions', 'hints_used', 'restarts', 'score']);
  const BATCH_ROWS = 500;
  const MAX_WAIT_MS = 300000;
  const WAKE_MS = 1000;
  const PLAYERS_EVERY_MS = 3600000;
  const CALL_WAIT_MS = 30000;
  const VIEW_WAIT_MS = 5000;  // the progress view shows this device's record rather than wait longer
  const SYNC_LOCK = 'tellavo-hub-sync';
  const RECORDS_LOCK = 'tellavo-records';
  const HUB_PLAYER_ID = /^[0-9a-f]{32}$/;

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  function readJson(key) {
    try {
      return JSON.parse(localStorage.getItem(key) || 'null');
    } catch (e) {
      return null;
    }
  }
  function writeJson(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch (e) {
      // A full storage: the line and the list are only late, nothing is lost.
    }
  }

  function device() {
    const found = readJson(DEVICE_KEY);
    return found && typeof found.token === 'string' && typeof found.device_id === 'string' ? found : null;
  }

  function status() {
    return readJson(STATUS_KEY) || {};
  }
  function setStatus(change) {
    const next = Object.assign(status(), change);
    writeJson(STATUS_KEY, next);
    window.dispatchEvent(new Event('tellavo-hub-status'));
  }

  // --- IndexedDB ---

  function request(idbRequest) {
    return new Promise((resolve, reject) => {
      idbRequest.onsuccess = () => resolve(idbRequest.result);
      idbRequest.onerror = () => reject(idbRequest.error);
    });
  }
  function finished(transaction) {
    return new Promise((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onabort = transaction.onerror = () => reject(transaction.error || new Error('aborted'));
    });
  }

  function openMarks() {
    const opening = indexedDB.open(MARKS_DB, 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore(MARKS_STORE);
    return request(opening);
  }

  // The records' database as pre.js left it; null before the game ever kept a file.
  async function openFiles() {
    const db = await request(indexedDB.open(FILES_DB));
    db.onversionchange = () => db.close();  // the game's own opening upgrades it
    if (!db.objectStoreNames.contains(FILES_STORE)) {
      db.close();
      return null;
    }
    return db;
  }

  // Each hub player's two files: {player: {sessions: bytes, trials: bytes}}.
  async function readRecords() {
    const db = await openFiles();
    if (!db) return {};
    try {
      const store = db.transaction([FILES_STORE], 'readonly').objectStore(FILES_STORE);
      const range = IDBKeyRange.bound(PLAYERS_FOLDER, PLAYERS_FOLDER + '\uffff');
      const [keys, values] = await Promise.all([request(store.getAllKeys(range)), request(store.getAll(range))]);
      const records = {};
      keys.forEach((key, i) => {
        const [player, file] = String(key).slice(PLAYERS_FOLDER.length).split('/');
        const kind = KINDS.find((k) => k.file === file);
        if (!HUB_PLAYER_ID.test(player) || !kind || !values[i] || !values[i].contents) return;
        records[player] = records[player] || {};
        records[player][kind.kind] = new Uint8Array(values[i].contents);
      });
      return records;
    } finally {
      db.close();
    }
  }

  async function readMarks(players) {
    const db = await openMarks();
    try {
      const store = db.transaction([MARKS_STORE], 'readonly').objectStore(MARKS_STORE);
      const marks = {};
      for (const player of players) marks[player] = (await request(store.get(player))) || {};
      return marks;
    } finally {
      db.close();
    }
  }

  async function saveMarks(marks) {
    const db = await openMarks();
    try {
      const transaction = db.transaction([MARKS_STORE], 'readwrite');
      const store = transaction.objectStore(MARKS_STORE);
      for (const [player, marked] of Object.entries(marks)) {
        if (marked === null) store.delete(player);
        else store.put(marked, player);
      }
      await finished(transaction);
    } finally {
      db.close();
    }
  }

  // --- Rows and their ids ---

  // The records of a CSV file, each as its bytes without the line end; a
  // line end inside quotes belongs to its field.
  function csvRows(bytes) {
    const rows = [];
    let start = 0;
    let quoted = false;
    for (let i = 0; i < bytes.length; i++) {
      const byte = bytes[i];
      if (byte === 0x22) quoted = !quoted;
      else if (byte === 0x0a && !quoted) {
        const end = i > start && bytes[i - 1] === 0x0d ? i - 1 : i;
        rows.push(bytes.subarray(start, end));
        start = i + 1;
      }
    }
    // A last row without its line end may still be being written: it waits.
    return rows;
  }

  function csvFields(text) {
    const fields = [];
    let field = '';
    let quoted = false;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') {
          field += '"';
          i++;
        } else if (c === '"') quoted = false;
        else field += c;
      } else if (c === '"') quoted = true;
      else if (c === ',') {
        fields.push(field);
        field = '';
      } else field += c;
    }
    fields.push(field);
    return fields;
  }

  // The hub refuses a whole batch over one field longer than it stores or
  // holding a NUL; bytes that aren't UTF-8 are damage too. Such a row stays
  // here, so it keeps no other row waiting.
  const MAX_FIELD_BYTES = 256;
  const strictDecoder = new TextDecoder('utf-8', { fatal: true });
  function hubCanStore(bytes, fields) {
    try {
      strictDecoder.decode(bytes);
    } catch (e) {
      return false;
    }
    return fields.every((field) => !field.includes('\0') && encoder.encode(field).length <= MAX_FIELD_BYTES);
  }

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // The first 16 bytes of SHA-256 over "tellavo-row-1", the device, the
  // player, the kind, the row's own bytes and how many identical rows come
  // before it, each on a line of its own: the same row always has the same
  // id, wherever the file puts it and however often it is sent.
  async function rowId(deviceId, player, kind, row, occurrence) {
    const head = encoder.encode(['tellavo-row-1', deviceId, player, kind, ''].join('\n'));
    const tail = encoder.encode('\n' + occurrence);
    const input = new Uint8Array(head.length + row.length + tail.length);
    input.set(head, 0);
    input.set(row, head.length);
    input.set(tail, head.length + row.length);
    return hex(new Uint8Array(await crypto.subtle.digest('SHA-256', input)).subarray(0, 16));
  }

  // The rows of one file with their ids and their values by column.
  async function rowsOf(deviceId, player, kind, bytes) {
    const rows = csvRows(bytes);
    if (!rows.length) return [];
    const header = decoder.decode(rows[0]);
    const columns = csvFields(header);
    const seen = new Map();
    const out = [];
    for (const row of rows.slice(1)) {
      const text = decoder.decode(row);
      const occurrence = seen.get(text) || 0;
      seen.set(text, occurrence + 1);
      // A header written again, or a row cut short, is no record to send.
      const fields = csvFields(text);
      if (text === header || fields.length !== columns.length) continue;
      const id = await rowId(deviceId, player, kind, row, occurrence);
      out.push({ id, text, columns, bytes: row, occurrence, storable: hubCanStore(row, fields) });
    }
    return out;
  }

  function batchRow(row, player) {
    const values = csvFields(row.text);
    const body = { id: row.id, player };
    row.columns.forEach((column, i) => {
      const value = values[i] === undefined ? '' : values[i];
      body[column] = INTEGER_COLUMNS.has(column) && /^-?[0-9]+$/.test(value) ? Number(value) : value;
    });
    return body;
  }

  // How the hub answered `row` when this page sent it as an earlier device of
  // the same centre (the join page keeps their ids), if it did.
  async function earlierMark(joined, player, kind, row, marked) {
    for (const earlier of Array.isArray(joined.earlier) ? joined.earlier : []) {
      const mark = marked[await rowId(earlier, player, kind, row.bytes, row.occurrence)];
      if (mark) return mark;
    }
    return undefined;
  }

  // Every row not yet taken or refused, oldest file order first. A row marked
  // under an earlier device id is marked again under this one, not resent.
  async function waitingRows(joined) {
    const records = await readRecords();
    const players = Object.keys(records);
    const marks = await readMarks(players);
    const carried = {};
    const waiting = [];
    let refused = 0;
    for (const player of players) {
      for (const { kind } of KINDS) {
        if (!records[player][kind]) continue;
        for (const row of await rowsOf(joined.device_id, player, kind, records[player][kind])) {
          let mark = marks[player][row.id];
          if (!mark && (mark = await earlierMark(joined, player, kind, row, marks[player]))) {
            marks[player][row.id] = mark;
            carried[player] = marks[player];
          }
          if (mark === 'r' || (!mark && !row.storable)) refused += 1;
          else if (!mark) waiting.push({ player, kind, row });
        }
      }
    }
    if (Object.keys(carried).length) await saveMarks(carried);
    return { waiting, marks, refused };
  }

  // --- A deleted player: their copy here goes too, for good ---

  function underRecordsLock(work) {
    return navigator.locks ? navigator.locks.request(RECORDS_LOCK, work) : work();
  }

  async function forgetPlayer(player) {
    // A running game holds the files in memory too and would keep them again:
    // it removes the player as the family's own removal does (players.js).
    if (typeof window.__tellavoRemovePlayer === 'function') window.__tellavoRemovePlayer(player);
    await underRecordsLock(async () => {
      const db = await openFiles();
      if (!db) return;
      try {
        const transaction = db.transaction([FILES_STORE], 'readwrite');
        const store = transaction.objectStore(FILES_STORE);
        const folder = PLAYERS_FOLDER + player;
        store.delete(folder);
        store.delete(IDBKeyRange.bound(folder + '/', folder + '/\uffff'));
        await finished(transaction);
      } finally {
        db.close();
      }
    });
    const marker = ':player:' + player + ':';
    for (let i = localStorage.length - 1; i >= 0; i--) {
      const key = localStorage.key(i);
      if (key && key.startsWith('tellavo:') && key.includes(marker)) localStorage.removeItem(key);
    }
    writeJson(PLAYERS_KEY, (readJson(PLAYERS_KEY) || []).filter((p) => p.id !== player));
  }

  // --- Talking to the hub ---

  class Unauthorized extends Error {}

  // A hub that takes no answer within `waitMs` counts as away: the sender must never hang.
  async function call(joined, method, path, body, waitMs = CALL_WAIT_MS) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), waitMs);
    try {
      return await answerOf(await fetch(path, {
        method,
        headers: Object.assign({ Authorization: 'Bearer ' + joined.token },
          body ? { 'Content-Type': 'application/json' } : {}),
        body: body ? JSON.stringify(body) : undefined,
        cache: 'no-store',
        credentials: 'omit',
        signal: abort.signal,
      }));
    } finally {
      clearTimeout(timer);
    }
  }

  async function answerOf(response) {
    if (response.status === 401) throw new Unauthorized();
    if (!response.ok) throw new Error('the hub answered ' + response.status);
    return response.json();
  }

  async function refreshPlayers(joined) {
    const answer = await call(joined, 'GET', '/api/v1/players');
    const players = (answer.players || []).filter((p) => p && HUB_PLAYER_ID.test(p.id))
      .map((p) => ({ id: p.id, code: String(p.code || ''), display_name: String(p.display_name || '') }));
    writeJson(PLAYERS_KEY, players);
    lastPlayers = Date.now();
  }

  // One batch; resolves to how many rows still wait after it.
  async function sendOnce(joined) {
    const { waiting, marks, refused } = await waitingRows(joined);
    setStatus({ waiting: waiting.length, refused });
    if (!waiting.length) return 0;
    const batch = waiting.slice(0, BATCH_ROWS);
    const body = { sessions: [], trials: [], waiting: waiting.length - batch.length };
    const where = new Map();
    for (const { player, kind, row } of batch) {
      body[kind].push(batchRow(row, player));
      where.set(row.id, player);
    }
    const answer = await call(joined, 'POST', '/api/v1/batch', body);
    const changed = {};
    const deleted = new Set();
    let newlyRefused = 0;
    const mark = (id, value) => {
      const player = where.get(id);
      if (!player || deleted.has(player)) return;
      changed[player] = changed[player] || marks[player];
      changed[player][id] = value;
    };
    let taken = 0;
    for (const id of answer.taken || []) {
      if (where.has(id)) taken += 1;
      mark(id, 't');
    }
    for (const refusal of answer.refused || []) {
      const player = where.get(refusal && refusal.id);
      if (!player) continue;
      if (refusal.reason === 'deleted') deleted.add(player);
      else {
        newlyRefused += 1;
        mark(refusal.id, 'r');
      }
    }
    for (const player of deleted) changed[player] = null;
    // Marked only now that the hub has answered: a page closed before this sends again, and the hub drops the copy.
    await saveMarks(changed);
    for (const player of deleted) await forgetPlayer(player);
    const left = waiting.length - taken - newlyRefused;
    setStatus(Object.assign({ waiting: Math.max(0, left), refused: refused + newlyRefused, unauthorized: '' },
      taken ? { sentAt: Date.now() } : {}));
    return taken || deleted.size || newlyRefused ? left : 0;
  }

  // --- When to send ---

  let failures = 0;
  let timer = null;
  let running = false;
  let again = false;
  let lastRun = 0;
  let lastPlayers = 0;

  function backoffMs() {
    return Math.min(MAX_WAIT_MS, 1000 * 2 ** failures) * (0.5 + Math.random() * 0.5);
  }

  function later(ms) {
    clearTimeout(timer);
    timer = setTimeout(wake, ms);
  }

  // A new row, the network back or a timer: a send, but not more often than once a second.
  function wake() {
    if (running) {
      again = true;
      return;
    }
    const since = Date.now() - lastRun;
    if (since < WAKE_MS) {
      later(WAKE_MS - since);
      return;
    }
    run();
  }

  async function run() {
    const joined = device();
    if (!joined) return;
    if (status().unauthorized === joined.device_id) return;  // until joined again
    running = true;
    lastRun = Date.now();
    let next = null;
    try {
      await (navigator.locks
        ? navigator.locks.request(SYNC_LOCK, { ifAvailable: true }, async (lock) => {
          if (!lock) {
            next = MAX_WAIT_MS / 10;  // another tab sends; look again later
            return;
          }
          await sendAll(joined);
        })
        : sendAll(joined));
      failures = 0;
    } catch (problem) {
      if (problem instanceof Unauthorized) {
        setStatus({ unauthorized: joined.device_id });
        next = -1;
      } else {
        failures += 1;
        next = backoffMs();
      }
    } finally {
      running = false;
    }
    if (next === -1) return;
    if (again) {
      again = false;
      later(WAKE_MS);
    } else {
      later(next === null ? MAX_WAIT_MS : next);
    }
  }

  async function sendAll(joined) {
    if (Date.now() - lastPlayers > PLAYERS_EVERY_MS) await refreshPlayers(joined);
    while ((await sendOnce(joined)) > 0) {
      // Batch after batch while the hub takes them.
    }
  }

  // --- The progress view's one calm line ---

  const TEXT = {
    sent: (when) => '센터에 보냄: ' + when,
    waiting: (n) => '아직 보내지 못한 기록 ' + n + '개: 연결되면 보냅니다',
    joinAgain: '이 기기를 센터에 다시 연결해 주세요.',
    refused: (n) => '센터가 받지 않은 기록: ' + n + '개',
  };

  function when(ms) {
    const at = new Date(ms);
    const clock = String(at.getHours()).padStart(2, '0') + ':' + String(at.getMinutes()).padStart(2, '0');
    const day = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    const days = Math.round((day(new Date()) - day(at)) / 86400000);
    if (days === 0) return '오늘 ' + clock;
    if (days === 1) return '어제 ' + clock;
    return (at.getMonth() + 1) + '월 ' + at.getDate() + '일 ' + clock;
  }

  function line() {
    const joined = device();
    if (!joined) return '';
    const now = status();
    let text = '';
    if (now.unauthorized === joined.device_id) text = TEXT.joinAgain;
    else if (now.waiting > 0) text = TEXT.waiting(now.waiting);
    else if (now.sentAt) text = TEXT.sent(when(now.sentAt));
    if (now.refused > 0) text += (text ? ' · ' : '') + TEXT.refused(now.refused);
    return text;
  }

  // What the page and the game ask of it.
  window.__tellavoHub = {
    joined: () => device() !== null,
    centre: () => (device() || {}).centre || null,
    players: () => (device() ? readJson(PLAYERS_KEY) || [] : []),
    status: () => Object.assign({}, status(), { joined: device() !== null }),
    line,
    wake,
    sessionsFile: KINDS[0].file,  // the session log's name, for the progress view to write the hub's record under
    // For the progress view: the hub's record of a player, or null when it can't be had.
    sessionsOf: async (player) => {
      const joined = device();
      if (!joined || !HUB_PLAYER_ID.test(player)) return null;
      try {
        return (await call(joined, 'GET', '/api/v1/players/' + player + '/sessions', null, VIEW_WAIT_MS)).sessions || null;
      } catch (e) {
        return null;
      }
    },
  };

  window.addEventListener('tellavo-records-kept', wake);
  window.addEventListener('online', () => {
    failures = 0;
    wake();
  });
  window.addEventListener('storage', (event) => {
    if (event.key === DEVICE_KEY) wake();  // joined again in another tab
  });
  if (device() && typeof indexedDB !== 'undefined' && window.crypto && crypto.subtle) wake();
})();
