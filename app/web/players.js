// The page's players. Once players exist, "누가 하시나요?" shows over the start
// screen: a tile per player and the guest's; a tile sends the game the word
// "player <id>" (or "guest"), and the start screen then names who plays with
// a "바꾸기" button beside it. A family member manages the players behind a
// held press on "관리": add, rename, download a player's records, and remove
// them, asked twice. The game keeps the list: it answers every word with the
// players' JSON through window.__mirelGameUi.setPlayers, and this file only
// shows it. Names reach the game as typed; the game checks them.
'use strict';

(function () {
  const HOLD_MS = 1500;
  const LOG_FOLDER = '/session_logs/players/';
  const FILES = [
    { file: 'selvaro_37_digit_span_backward_sessions.csv', label: '지난 기록 내려받기 (CSV)' },
    { file: 'selvaro_37_digit_span_backward_trials.csv', label: '문항별 기록 내려받기 (CSV)' },
  ];
  const TEXT = {
    title: '누가 하시나요?',
    guest: '손님',
    named: (name) => name + ' 님',
    switchPlayer: '바꾸기',
    manage: '관리',
    holdHint: '관리는 버튼을 길게 누르세요.',
    adminTitle: '사람 관리',
    back: '돌아가기',
    add: '새 사람 추가',
    namePrompt: '이름을 입력해 주세요.',
    renamePrompt: '새 이름을 입력해 주세요.',
    rename: '이름 바꾸기',
    remove: '기록 지우기',
    save: '저장',
    cancel: '취소',
    removeAsk: (name) => name + ' 님의 기록을 모두 지울까요?',
    removeFiles: '지우기 전에 기록 파일을 내려받아 두세요.',
    removeAgain: '지운 기록은 되살릴 수 없습니다.',
    removeAgainAsk: '정말 지울까요?',
    removeYes: '지우기',
    removeForGood: '영구히 지우기',
    noRecords: '아직 저장된 기록이 없습니다.',
  };

  const byId = (id) => document.getElementById(id);
  const menu = byId('menu');

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = String(text);
    return node;
  }
  function button(className, text, onClick) {
    const node = element('button', 'button ' + className, text);
    node.type = 'button';
    if (onClick) node.addEventListener('click', onClick);
    return node;
  }

  // --- Words to the game, handed out before the page's own ---

  const words = [];
  let answered = 0;   // the game's count of management words answered
  let sent = 0;       // management words sent
  function send(word) {
    words.push(word);
  }
  function sendChange(word) {
    sent += 1;
    send(word);
  }

  // --- The screens ---

  const screen = element('section', 'players');
  screen.id = 'players';
  screen.hidden = true;
  screen.setAttribute('aria-labelledby', 'players-title');
  const title = element('h1', 'players-title', TEXT.title);
  title.id = 'players-title';
  const tiles = element('div', 'players-tiles');
  const note = element('p', 'players-note');
  note.setAttribute('role', 'status');
  const manageOnScreen = button('secondary players-manage', TEXT.manage);
  screen.append(title, tiles, manageOnScreen, note);

  const admin = element('section', 'players-admin');
  admin.id = 'players-admin';
  admin.hidden = true;
  admin.setAttribute('aria-labelledby', 'players-admin-title');

  // Who plays, on the start screen.
  const badge = element('div', 'players-badge');
  badge.hidden = true;
  const badgeName = element('span', 'players-badge-name');
  const switchButton = button('secondary players-switch', TEXT.switchPlayer, () => showScreen(true));
  badge.append(badgeName, switchButton);
  const manageOnMenu = button('secondary players-manage players-manage-menu', TEXT.manage);
  document.body.append(screen, admin);
  if (menu) menu.append(badge, manageOnMenu);

  let state = { players: [], current: '' };
  let chosenThisVisit = false;

  function tileFor(player, onClick) {
    const tile = button('players-tile', undefined, onClick || (() => choose(player ? player.id : '')));
    const dot = element('span', 'players-dot');
    dot.style.backgroundColor = player ? player.color : 'var(--dark-gray)';
    tile.style.borderColor = player ? player.color : 'var(--panel-border)';
    tile.append(dot, element('span', 'players-name', player ? player.name : TEXT.guest));
    return tile;
  }

  function choose(id) {
    send(id ? 'player ' + id : 'guest');
    chosenThisVisit = true;
    showScreen(false);
  }

  function showScreen(visible) {
    screen.hidden = !visible;
    if (visible) {
      note.textContent = '';
      const focused = tiles.querySelector('.players-tile');
      if (focused) focused.focus({ preventScroll: true });
    }
  }

  function drawScreen() {
    tiles.replaceChildren(...state.players.map((p) => tileFor(p)), tileFor(null));
  }

  function drawBadge() {
    const current = state.players.find((p) => p.id === state.current);
    badge.hidden = state.players.length === 0;
    badgeName.textContent = current ? TEXT.named(current.name) : TEXT.guest;
    badgeName.style.borderColor = current ? current.color : 'var(--panel-border)';
  }

  // --- The held press that opens the management ---

  function holdToOpen(target) {
    let timer = null;
    const cancel = () => {
      clearTimeout(timer);
      timer = null;
      target.classList.remove('holding');
    };
    const begin = (event) => {
      if (timer) return;
      if (event.type === 'keydown' && event.key !== 'Enter' && event.key !== ' ') return;
      target.classList.add('holding');
      timer = setTimeout(() => {
        cancel();
        openAdmin();
      }, HOLD_MS);
    };
    target.addEventListener('pointerdown', begin);
    target.addEventListener('keydown', begin);
    for (const type of ['pointerup', 'pointerleave', 'pointercancel', 'keyup', 'blur']) target.addEventListener(type, cancel);
    // A short press only says how it opens.
    target.addEventListener('click', () => {
      if (!admin.hidden) return;
      note.textContent = TEXT.holdHint;
      if (!menu.hidden && screen.hidden) menuNote(TEXT.holdHint);
    });
  }
  holdToOpen(manageOnScreen);
  holdToOpen(manageOnMenu);

  function menuNote(text) {
    const shown = byId('download-note');
    if (shown) shown.textContent = text;
  }

  // --- Management ---

  let step = null;     // what the management shows: { kind, id }
  let waiting = null;  // a change sent, waiting for its answer: what to show then

  function openAdmin() {
    step = { kind: 'list' };
    admin.hidden = false;
    drawAdmin();
  }
  function closeAdmin() {
    admin.hidden = true;
    step = null;
    if (!screen.hidden) showScreen(true);
  }

  function downloadLinks(id) {
    const fs = (window.Module && window.Module.FS) || null;
    const links = [];
    for (const { file, label } of FILES) {
      const path = LOG_FOLDER + id + '/' + file;
      let exists = false;
      try {
        exists = Boolean(fs && fs.analyzePath(path).exists);
      } catch (problem) {
        exists = false;
      }
      if (!exists) continue;
      const link = element('a', 'download', label);
      link.href = '#';
      link.addEventListener('click', (event) => {
        event.preventDefault();
        const url = URL.createObjectURL(new Blob([fs.readFile(path)], { type: 'text/csv;charset=utf-8' }));
        const save = document.createElement('a');
        save.href = url;
        save.download = id + '_' + file;
        document.body.append(save);
        save.click();
        save.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60_000);
      });
      links.push(link);
    }
    if (!links.length) links.push(element('span', 'download-note', TEXT.noRecords));
    const box = element('p', 'menu-records');
    box.append(...links);
    return box;
  }

  function nameField(value, onSave) {
    const form = element('form', 'players-form');
    const input = element('input', 'players-input');
    input.type = 'text';
    input.value = value || '';
    input.autocomplete = 'off';
    input.setAttribute('aria-label', TEXT.namePrompt);
    input.maxLength = 40;
    const problem = element('p', 'players-problem');
    problem.setAttribute('role', 'alert');
    form.append(input, problem);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      onSave(input.value);
    });
    return { form, input, problem };
  }

  function card(heading, ...children) {
    const box = element('div', 'dialog players-card');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.append(element('h2', 'dialog-title', heading), ...children);
    return box;
  }
  function buttons(...list) {
    const row = element('div', 'dialog-buttons');
    row.append(...list);
    return row;
  }

  function drawAdmin() {
    if (!step) return;
    const player = state.players.find((p) => p.id === step.id);
    const header = element('div', 'players-admin-header');
    const heading = element('h1', 'players-title', TEXT.adminTitle);
    heading.id = 'players-admin-title';
    header.append(heading, button('primary', TEXT.back, closeAdmin));
    const list = element('div', 'players-tiles');
    for (const p of state.players) list.append(tileFor(p, () => go({ kind: 'player', id: p.id })));
    list.append(button('secondary players-tile players-add', '+ ' + TEXT.add, () => go({ kind: 'add' })));
    const told = element('p', 'players-note', step.told || '');
    told.setAttribute('role', 'status');
    const parts = [header, list, told];
    let focus = null;

    if (step.kind === 'player' && player) {
      parts.push(element('div', 'backdrop players-backdrop'));
      parts[parts.length - 1].append(card(TEXT.named(player.name), downloadLinks(player.id),
        buttons(button('secondary', TEXT.rename, () => go({ kind: 'rename', id: player.id })),
          button('secondary danger', TEXT.remove, () => go({ kind: 'remove', id: player.id })),
          button('primary', TEXT.back, () => go({ kind: 'list' })))));
    } else if (step.kind === 'add' || (step.kind === 'rename' && player)) {
      const field = nameField(step.kind === 'rename' ? player.name : step.typed, (typed) => {
        waiting = { kind: step.kind, id: step.id, typed };
        sendChange(step.kind === 'add' ? 'player-add ' + typed : 'player-rename ' + step.id + ' ' + typed);
      });
      field.problem.textContent = step.problem || '';
      if (step.typed !== undefined) field.input.value = step.typed;
      parts.push(element('div', 'backdrop players-backdrop'));
      parts[parts.length - 1].append(card(step.kind === 'add' ? TEXT.namePrompt : TEXT.renamePrompt, field.form,
        buttons(button('primary', TEXT.save, () => field.form.requestSubmit()),
          button('secondary', TEXT.cancel, () => go(step.kind === 'add' ? { kind: 'list' } : { kind: 'player', id: step.id })))));
      focus = field.input;
    } else if ((step.kind === 'remove' || step.kind === 'removeAgain') && player) {
      const first = step.kind === 'remove';
      const cancel = button('secondary', TEXT.cancel, () => go({ kind: 'player', id: player.id }));
      const yes = button('danger', first ? TEXT.removeYes : TEXT.removeForGood, () => {
        if (first) {
          go({ kind: 'removeAgain', id: player.id });
          return;
        }
        waiting = { kind: 'removed', id: player.id };
        sendChange('player-remove ' + player.id);
      });
      parts.push(element('div', 'backdrop players-backdrop'));
      parts[parts.length - 1].append(first
        ? card(TEXT.removeAsk(player.name), element('p', 'dialog-body', TEXT.removeFiles), downloadLinks(player.id), buttons(yes, cancel))
        : card(TEXT.removeAgain, element('p', 'dialog-body', TEXT.removeAgainAsk), buttons(yes, cancel)));
      focus = cancel;
    }
    admin.replaceChildren(...parts);
    (focus || admin.querySelector('button')).focus({ preventScroll: true });
  }

  function go(next) {
    step = next;
    drawAdmin();
  }

  // The game's answer to the change sent last.
  function settle() {
    if (!waiting || answered < sent) return;
    const done = waiting;
    waiting = null;
    if (done.kind === 'removed') {
      go({ kind: 'list', told: state.told });
    } else if (!state.ok) {
      go({ kind: done.kind, id: done.id, typed: done.typed, problem: state.told });
    } else {
      go({ kind: 'player', id: state.changedId || done.id });
    }
  }

  // --- The game's side ---

  function update(next) {
    state = next;
    answered = next.answered || 0;
    // Whose records the page's progress view and downloads read; the list
    // itself is there for whoever looks at the page from outside (its tests).
    window.__tellavoPlayer = state.current || '';
    window.__tellavoPlayersState = state;
    drawScreen();
    drawBadge();
    // The first list of this visit with players in it opens the player screen.
    if (!chosenThisVisit && state.players.length && menu && !menu.hidden && admin.hidden) showScreen(true);
    if (!state.players.length) showScreen(false);
    if (!admin.hidden && !waiting) drawAdmin();
    settle();
  }

  // The start screen's own state decides: the player screen shows over it only.
  if (menu) {
    new MutationObserver(() => {
      if (menu.hidden) {
        showScreen(false);
        admin.hidden = true;
      } else if (!chosenThisVisit && state.players.length) {
        showScreen(true);
      }
    }).observe(menu, { attributes: true, attributeFilter: ['hidden'] });
  }

  // Typing a name is the field's: the game's keyboard handlers on the window
  // must not see those keys, nor Space and Return on these buttons.
  for (const type of ['keydown', 'keyup', 'keypress']) {
    window.addEventListener(type, (event) => {
      if (event.target instanceof Element && event.target.closest('#players, #players-admin, .players-badge, .players-manage')) {
        event.stopPropagation();
      }
    }, true);
  }

  // A player the centre deleted: the game removes them as a family's removal would.
  window.__tellavoRemovePlayer = (id) => sendChange('player-remove ' + id);

  const ui = window.__mirelGameUi;
  if (!ui) return;
  const pageAction = ui.consumeAction.bind(ui);
  ui.consumeAction = () => (words.length ? words.shift() : pageAction());
  ui.setPlayers = (text) => {
    try {
      update(JSON.parse(text));
    } catch (problem) {
      console.error('Tellavo: the page got a list of players it cannot read', problem);
    }
  };
})();
