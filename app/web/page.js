// Tellavo's page. It fits the canvas to the window, and draws from the game's
// state payload everything the canvas leaves out: the menu, the status bar,
// the texts, the toast and the dialogs; loader.js starts the game. The game
// reaches the page only through window.__mirelGameUi and reads where the canvas
// lies from window.__mirelCanvasMetrics. The page tells the game its own size
// with the word "screen WxH"; the game answers with a canvas of the shape it
// lays out for, and every rectangle it sends is in that canvas's pixels.
// The start screen is the page's own HTML and shows before the game has
// booted; a press on it before then is kept until the game is ready. During
// a game "그만하기" and the browser's Back both ask once before the word "stop".
'use strict';

(function () {
  // The game's screen until its canvas says otherwise.
  const START_SCREEN = { width: 1440, height: 900 };
  // The kicker of the guide's dialog, which also shows the page's how-to-play.
  const GUIDE_KICKER = 'GUIDE';
  const LOG_FOLDER = '/session_logs/';
  const LOG_DOWNLOAD_NAME = 'selvaro_37_digit_span_backward_sessions.csv';
  const TRIALS_DOWNLOAD_NAME = 'selvaro_37_digit_span_backward_trials.csv';
  const NO_LOG_YET = '아직 저장된 기록이 없습니다.';
  const LOG_UNREADABLE = '기록을 읽지 못했습니다.';
  // The game's two feedback texts, each with its own colour and mark.
  const TOAST_KINDS = { '맞았습니다.': 'right', '뒤에서부터 천천히 읽어 보세요.': 'wrong' };
  // CSS pixels the stop button takes at the frame's top right, with its margins;
  // the status bar's right lines keep clear of them.
  const STOP_ROOM = 160;

  const byId = (id) => document.getElementById(id);
  const canvas = byId('canvas');
  const frame = byId('frame');
  const layer = byId('layer');
  const hud = byId('hud');
  const hudLeft = byId('hud-left');
  const hudCenter = byId('hud-center');
  const hudRight = byId('hud-right');
  const blocks = byId('blocks');
  const shield = byId('shield');
  const loading = byId('loading');
  const menu = byId('menu');
  const startButton = byId('start-button');
  const guideButton = byId('guide-button');
  const howToPlay = byId('how-to-play');
  const announcer = byId('announcer');
  const downloadLink = byId('download-log');
  const trialsDownloadLink = byId('download-trials');
  const downloadNote = byId('download-note');
  const toast = byId('toast');
  const modal = byId('modal');
  const modalKicker = byId('modal-kicker');
  const modalTitle = byId('modal-title');
  const modalBody = byId('modal-body');
  const modalLines = byId('modal-lines');
  const modalPrimary = byId('modal-primary');
  const modalSecondary = byId('modal-secondary');
  const failure = byId('failure');
  const stopButton = byId('stop-button');
  const confirmStop = byId('confirm-stop');
  const confirmContinue = byId('confirm-continue');
  const confirmStopButton = byId('confirm-stop-button');
  const progressView = byId('progress');

  // --- Action words: queued by the page's buttons, handed out once, in order ---

  const actions = [];
  const queueAction = (word) => {
    if (word) actions.push(word);
  };
  // Only the latest size counts: one waiting "screen" word is replaced, not joined.
  const SCREEN_WORD = 'screen ';
  function queueScreenWord() {
    const word = SCREEN_WORD + Math.round(window.innerWidth) + 'x' + Math.round(window.innerHeight);
    const waiting = actions.findIndex((queued) => queued.startsWith(SCREEN_WORD));
    if (waiting >= 0) actions[waiting] = word;
    else actions.push(word);
  }

  startButton.addEventListener('click', () => queueAction('start'));
  guideButton.addEventListener('click', () => queueAction('guide'));
  // The words that take the game off its start screen; while one waits, the
  // start screen stays away.
  const leavesMenu = (word) => word === 'start' || word === 'guide';
  for (const button of [modalPrimary, modalSecondary]) {
    button.addEventListener('click', () => queueAction(button.dataset.action));
  }

  // --- Fitting the canvas and recording where it lies ---

  let scale = 1;
  const screen = { ...START_SCREEN };
  // clientX and clientY appear with the first pointer event; until then the
  // game places a finger by its own fractions of the viewport.
  const metrics = { left: 0, top: 0, width: screen.width, height: screen.height, viewportWidth: 0, viewportHeight: 0 };
  window.__mirelCanvasMetrics = metrics;

  function measureCanvas() {
    const box = canvas.getBoundingClientRect();
    metrics.left = box.left;
    metrics.top = box.top;
    metrics.width = box.width;
    metrics.height = box.height;
    metrics.viewportWidth = window.innerWidth;
    metrics.viewportHeight = window.innerHeight;
  }

  // The whole canvas in the window, its aspect ratio kept; the text layer gets
  // the very same scale, so a block lands on the rectangle it names.
  function fitCanvas() {
    scale = Math.min(window.innerWidth / screen.width, window.innerHeight / screen.height);
    const width = screen.width * scale;
    const height = screen.height * scale;
    frame.style.width = width + 'px';
    frame.style.height = height + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    layer.style.width = screen.width + 'px';
    layer.style.height = screen.height + 'px';
    layer.style.transform = 'scale(' + scale + ')';
    layer.style.setProperty('--stop-room', STOP_ROOM / scale + 'px');
    frame.classList.toggle('portrait', screen.height > screen.width);
    measureCanvas();
  }

  // The canvas's own size is the game's screen; it changes only when the game
  // lays itself out anew, just before the payload drawn for the new shape.
  function followCanvasSize() {
    if (!(canvas.width > 0 && canvas.height > 0)) return;
    if (canvas.width === screen.width && canvas.height === screen.height) return;
    screen.width = canvas.width;
    screen.height = canvas.height;
    fitCanvas();
  }

  function recordPointer(event) {
    const point = event.touches && event.touches.length ? event.touches[0]
      : event.changedTouches && event.changedTouches.length ? event.changedTouches[0] : event;
    if (typeof point.clientX !== 'number') return;
    metrics.clientX = point.clientX;
    metrics.clientY = point.clientY;
    measureCanvas();
  }

  // Capture phase on the window: recorded before SDL's own listeners see the event.
  for (const type of ['pointerdown', 'pointermove', 'pointerup', 'mousedown', 'touchstart', 'touchmove', 'touchend']) {
    window.addEventListener(type, recordPointer, { capture: true, passive: true });
  }
  window.addEventListener('resize', () => {
    fitCanvas();
    queueScreenWord();
  });
  // WebKit may run this deferred script before page.css applies; by load it has.
  window.addEventListener('load', fitCanvas);
  fitCanvas();
  queueScreenWord();

  // SDL keeps mouse presses from focusing the canvas; a press on it should.
  canvas.addEventListener('pointerdown', () => canvas.focus({ preventScroll: true }), { capture: true });

  // --- Keys: SDL listens on the whole window ---

  const isPageControl = (target) => target instanceof Element && target.closest('button, a') !== null;
  const isTextField = (target) => target instanceof Element && target.closest('input, textarea') !== null;
  const activatesControl = (event) => event.key === ' ' || event.key === 'Enter' || event.key === 'Spacebar';

  // Tab stays the page's, to move between its buttons; Space and Return on a
  // button press that button only, and every key typed into a field (a
  // player's name) is the field's. SDL would otherwise take (and cancel) them.
  function keepKeyFromGame(event) {
    if (event.key === 'Tab' && event.type === 'keydown') keepTabInside(event);
    if (isTextField(event.target) && event.key !== 'Tab') {
      event.stopPropagation();
      return;
    }
    if (event.key === 'Tab' || (isPageControl(event.target) && activatesControl(event))) {
      event.stopPropagation();
      return;
    }
    if (event.type === 'keydown' && event.key === ' ') event.preventDefault();  // no scrolling
  }
  for (const type of ['keydown', 'keyup', 'keypress']) window.addEventListener(type, keepKeyFromGame, true);

  // --- Focus: kept inside the menu or the dialog while one shows ---

  // The topmost of the page's screens that shows: the progress view lies over
  // the start screen, a dialog over the game.
  // The players' screens (players.js) lie over the start screen.
  const openLayer = () => [byId('players-admin'), byId('players'), progressView, confirmStop, modal, menu]
    .find((layer) => layer && !layer.hidden) || null;
  const focusablesIn = (layer) => [...layer.querySelectorAll('button, a[href], input, [tabindex]:not([tabindex="-1"])')]
    .filter((element) => !element.hidden && element.getClientRects().length > 0);

  // Tab from the last control goes to the first, Shift+Tab from the first to
  // the last, and from outside the layer into it.
  function keepTabInside(event) {
    const layer = openLayer();
    if (!layer) return;
    const controls = focusablesIn(layer);
    if (!controls.length) return;
    const at = controls.indexOf(document.activeElement);
    const last = controls.length - 1;
    let next = null;
    if (at < 0) next = event.shiftKey ? controls[last] : controls[0];
    else if (event.shiftKey && at === 0) next = controls[last];
    else if (!event.shiftKey && at === last) next = controls[0];
    if (!next) return;
    event.preventDefault();
    next.focus({ preventScroll: true });
  }

  // The game asks for the canvas's focus right after a word; while the menu or
  // a dialog still covers it, the canvas takes the focus once it is uncovered.
  let canvasFocusWanted = false;
  function focusCanvas() {
    if (frame.inert) {
      canvasFocusWanted = true;
      return;
    }
    canvasFocusWanted = false;
    canvas.focus({ preventScroll: true });
  }

  function coverCanvas(covered) {
    frame.inert = covered;
    canvas.tabIndex = covered ? -1 : 0;
    if (!covered && canvasFocusWanted) focusCanvas();
  }

  // --- What a screen reader hears during play ---

  // The prompt when a question's options appear, then the focused option each
  // time the arrows move it: "2번 보기, 8 - 5 - 4".
  let spokenQuestion = '';
  let spokenFocus = -1;
  function speakFocus(state) {
    const shown = state.contentBlocks || [];
    const focused = typeof state.focusedOption === 'number' ? state.focusedOption : -1;
    const options = shown.slice(1);
    if (focused < 0 || focused >= options.length) {
      spokenFocus = -1;
      return;
    }
    const option = (focused + 1) + '번 보기, ' + options[focused].text;
    const question = JSON.stringify([state.leftLines, options.map((block) => block.text)]);
    if (question !== spokenQuestion) {
      spokenQuestion = question;
      spokenFocus = focused;
      announcer.textContent = shown[0].text + ' ' + option;
    } else if (focused !== spokenFocus) {
      spokenFocus = focused;
      announcer.textContent = option;
    }
  }

  // --- The downloads: the session log and the trial record ---

  const fileSystem = () => (window.Module && window.Module.FS) || window.FS || null;

  // Whoever plays now: the guest's records lie in the folder itself, a
  // player's in their own (players.js keeps window.__tellavoPlayer).
  const recordsFolder = () => (window.__tellavoPlayer ? LOG_FOLDER + 'players/' + window.__tellavoPlayer + '/' : LOG_FOLDER);

  function offerDownload(link, name) {
    link.addEventListener('click', (event) => {
      event.preventDefault();
      downloadNote.textContent = '';
      const file = recordsFolder() + name;
      const fs = fileSystem();
      let bytes = null;
      try {
        if (fs && fs.analyzePath(file).exists) bytes = fs.readFile(file);
      } catch (problem) {
        console.error('Tellavo: ' + file + ' could not be read', problem);
        downloadNote.textContent = LOG_UNREADABLE;
        return;
      }
      if (!bytes) {
        downloadNote.textContent = NO_LOG_YET;
        return;
      }
      const url = URL.createObjectURL(new Blob([bytes], { type: 'text/csv;charset=utf-8' }));
      const save = document.createElement('a');
      save.href = url;
      save.download = name;
      document.body.appendChild(save);
      save.click();
      save.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60_000);
    });
  }
  offerDownload(downloadLink, LOG_DOWNLOAD_NAME);
  offerDownload(trialsDownloadLink, TRIALS_DOWNLOAD_NAME);

  // --- Drawing the payload ---

  // "4 / 5" stays on one line, wherever the rest of its text breaks.
  const SCORE = /\d+ \/ \d+/g;
  function setText(element, value) {
    const text = String(value);
    const parts = [];
    let at = 0;
    for (const match of text.matchAll(SCORE)) {
      if (match.index > at) parts.push(text.slice(at, match.index));
      const score = document.createElement('span');
      score.className = 'nowrap';
      score.textContent = match[0];
      parts.push(score);
      at = match.index + match[0].length;
    }
    if (at < text.length) parts.push(text.slice(at));
    element.replaceChildren(...parts);
  }

  function setLines(container, lines, tag) {
    container.replaceChildren(...lines.map((line) => {
      const element = document.createElement(tag);
      setText(element, line);
      return element;
    }));
  }

  const px = (value) => Number(value) + 'px';

  function makeBlock(block) {
    const element = document.createElement('div');
    element.className = 'block';
    element.textContent = String(block.text);
    const style = element.style;
    style.left = px(block.x);
    style.top = px(block.y);
    style.width = px(block.w);
    style.height = px(block.h);
    if (block.fontSize !== undefined) style.fontSize = px(block.fontSize);
    if (block.fontWeight !== undefined) style.fontWeight = String(block.fontWeight);
    if (block.color !== undefined) style.color = block.color;
    if (block.bgColor !== undefined) style.backgroundColor = block.bgColor;
    if (block.borderColor !== undefined) style.border = '2px solid ' + block.borderColor;
    style.padding = px(block.paddingY || 0) + ' ' + px(block.paddingX || 0);
    if (block.lineHeight !== undefined) style.lineHeight = String(block.lineHeight);
    return element;
  }

  function showToast(text) {
    toast.textContent = text;
    const kind = TOAST_KINDS[text] || '';
    toast.classList.toggle('right', kind === 'right');
    toast.classList.toggle('wrong', kind === 'wrong');
  }

  function showMenu(visible) {
    const opening = visible && menu.hidden;
    menu.hidden = !visible;
    frame.classList.toggle('under-menu', visible);
    if (!visible) downloadNote.textContent = '';
    if (opening) startButton.focus({ preventScroll: true });
  }

  function setButton(button, action, label) {
    button.hidden = !action;
    button.dataset.action = action || '';
    button.textContent = label || '';
  }

  let shownModal = '';
  function showModal(state) {
    if (!state.modalVisible) {
      modal.hidden = true;
      shownModal = '';
      return;
    }
    const key = JSON.stringify([state.modalKicker, state.modalTitle, state.modalBody, state.modalLines,
      state.primaryAction, state.primaryLabel, state.secondaryAction, state.secondaryLabel]);
    if (key === shownModal) return;
    shownModal = key;
    modalKicker.textContent = state.modalKicker;
    howToPlay.hidden = state.modalKicker !== GUIDE_KICKER;
    modalTitle.textContent = state.modalTitle;
    setText(modalBody, state.modalBody);
    setLines(modalLines, state.modalLines || [], 'li');
    setButton(modalPrimary, state.primaryAction, state.primaryLabel);
    setButton(modalSecondary, state.secondaryAction, state.secondaryLabel);
    modal.hidden = false;
    const first = !modalPrimary.hidden ? modalPrimary : !modalSecondary.hidden ? modalSecondary : null;
    if (first) first.focus({ preventScroll: true });
  }

  // --- A game that cannot start or go on ---

  // Shown in place of the game, for good: nothing the game sends after it is drawn.
  function showFailure() {
    if (!failure.hidden) return;
    for (const element of [frame, loading, menu, modal, confirmStop, shield]) element.hidden = true;
    failure.hidden = false;
  }
  // The game says so itself once it has finished the open session.
  window.addEventListener('tellavo-failure', showFailure);
  // An error out of the game's runtime (a trap in its code, a file it could
  // not load) stops it for good.
  window.addEventListener('error', (event) => {
    if (event.error instanceof WebAssembly.RuntimeError || /\/tellavo(\.[0-9a-f]+)?\.js$/.test(event.filename || '')) showFailure();
  });

  // --- Leaving a game: the stop button and the browser's Back ---

  let shown = {};  // the last payload drawn
  const inGame = (state) => Boolean(state.hudVisible || (state.modalVisible && state.modalKicker !== GUIDE_KICKER));
  // The word that ends what shows now: "stop" during a question, the level
  // summary's own "menu" there; nothing once the game has gone.
  function leavingWord() {
    if (shown.hudVisible) return 'stop';
    if (shown.modalVisible && (shown.primaryAction === 'menu' || shown.secondaryAction === 'menu')) return 'menu';
    return null;
  }

  function coverForPage() {
    const covered = Boolean(shown.blockPointer) || !confirmStop.hidden;
    shield.hidden = !covered;
    canvas.style.pointerEvents = covered ? 'none' : '';
    coverCanvas(covered);
  }

  function askToStop() {
    if (!confirmStop.hidden) return;
    confirmStop.hidden = false;
    coverForPage();
    confirmContinue.focus({ preventScroll: true });
  }

  // Our history entry stands while a game is on, so that Back asks instead
  // of leaving the page; on the start screen Back leaves as usual.
  let gameEntry = false;
  let ownBack = false;  // the popstate of our own history.back() is no Back
  function followGameHistory() {
    if (inGame(shown) && !gameEntry && confirmStop.hidden) {
      history.pushState({ tellavoView: 'game' }, '');
      gameEntry = true;
    } else if (shown.menuVisible && gameEntry) {
      gameEntry = false;
      ownBack = true;
      history.back();
    }
  }

  function answerStop(stop) {
    if (confirmStop.hidden) return;
    confirmStop.hidden = true;
    coverForPage();
    if (stop) {
      queueAction(leavingWord());
      return;
    }
    followGameHistory();
    if (!stopButton.hidden) stopButton.focus({ preventScroll: true });
    else focusCanvas();
  }

  stopButton.addEventListener('click', askToStop);
  confirmContinue.addEventListener('click', () => answerStop(false));
  confirmStopButton.addEventListener('click', () => answerStop(true));

  window.addEventListener('popstate', () => {
    if (ownBack) {
      ownBack = false;
      return;
    }
    if (!gameEntry) return;
    gameEntry = false;
    if (shown.hudVisible || (shown.modalVisible && shown.secondaryAction === 'menu')) askToStop();
    else queueAction(leavingWord());  // the game summary: nothing is left to lose
  });

  // While the question shows, no key reaches the game; Escape means "계속하기".
  window.addEventListener('keydown', (event) => {
    if (confirmStop.hidden) return;
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      answerStop(false);
    }
  }, true);
  for (const type of ['keyup', 'keypress']) {
    window.addEventListener(type, (event) => {
      if (!confirmStop.hidden) event.stopPropagation();
    }, true);
  }

  function render(state) {
    if (!failure.hidden) return;
    shown = state;
    followCanvasSize();
    loading.hidden = true;
    showMenu(Boolean(state.menuVisible) && !actions.some(leavesMenu));
    // Shown only while the game's texts are on it: under the start screen it
    // would only move about as the page finds its size.
    layer.hidden = !state.hudVisible;
    hud.hidden = !state.hudVisible;
    stopButton.hidden = !state.hudVisible;
    setLines(hudLeft, state.leftLines || [], 'div');
    setText(hudCenter, state.centerLine || '');
    setLines(hudRight, state.rightLines || [], 'div');
    blocks.replaceChildren(...(state.contentBlocks || []).map(makeBlock));
    showToast(state.toastText || '');
    showModal(state);
    if (!confirmStop.hidden && !leavingWord()) answerStop(false);  // the game ended under the question
    coverForPage();
    followGameHistory();
    speakFocus(state);
  }

  // --- Presses before the game is ready ---

  // The start screen shows at once, the game boots behind it. A press on it
  // before then is kept: the page says it is loading, and the press is made
  // again the moment the game answers.
  let ready = false;
  let heldPress = null;
  function hold(control) {
    heldPress = control;
    menu.hidden = true;  // the loading bar under it shows
  }
  menu.addEventListener('click', (event) => {
    if (ready) return;
    const control = event.target instanceof Element ? event.target.closest('button, a') : null;
    if (!control) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    hold(control);
  }, true);
  // The start screen's keys, P and I, by their place on the keyboard.
  window.addEventListener('keydown', (event) => {
    if (ready || menu.hidden || event.repeat) return;
    const control = event.code === 'KeyP' ? byId('progress-button') : event.code === 'KeyI' ? guideButton : null;
    if (!control) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    hold(control);
  }, true);

  // The game's first call for a word says it runs. A kept start or guide is
  // queued at once, to be the word it gets; any other press (the records,
  // the progress view) is made once the game's call has returned.
  function gameIsReady() {
    if (ready) return;
    ready = true;
    const control = heldPress;
    heldPress = null;
    if (control === startButton || control === guideButton) control.click();
    else if (control) setTimeout(() => control.click(), 0);
  }

  // --- The bridge the game calls ---

  window.__mirelGameUi = {
    focusCanvas() {
      focusCanvas();
    },
    consumeAction() {
      gameIsReady();
      return actions.length ? actions.shift() : null;
    },
    setState(text) {
      let state;
      try {
        state = JSON.parse(text);
      } catch (problem) {
        console.error('Tellavo: the page got a state it cannot read', problem);
        return;
      }
      render(state);
    },
  };

  // --- Until the game runs ---

  canvas.addEventListener('webglcontextlost', (event) => event.preventDefault());
  coverCanvas(true);
  startButton.focus({ preventScroll: true });
})();
