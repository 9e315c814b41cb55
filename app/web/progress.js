// The progress view of our page. It asks the game for its summary of past
// sessions (Module._tellavo_progress_summary, a JSON text) and draws it: a
// chart of the last sessions as SVG, the chosen, today's and the best session,
// the pattern of errors, and a table for screen readers. Every figure and
// every text comes from the summary; this file only places them.
'use strict';

(function () {
  const SVG = 'http://www.w3.org/2000/svg';
  // The chart is drawn in CSS pixels at the width its card gives it, so its
  // labels keep their size on a phone as on a desktop (TYPE px, bold).
  const CHART_STYLE = { type: 22, barShare: 0.64, minWidth: 280 };
  function chartGeometry(width) {
    const type = CHART_STYLE.type;
    const axis = Math.round(type * 2.4);  // a column for "100" and its gap
    const height = Math.round(Math.min(360, Math.max(240, width * 0.36)));
    return { width, height, left: axis, right: width - axis, top: type, bottom: height - Math.round(type * 2),
      dateY: height - Math.round(type * 0.35), gap: Math.round(type * 0.5) };
  }

  // Only for a game that gives no summary at all; every other text is the summary's.
  const NO_SUMMARY = '기록을 읽지 못했습니다.';
  const BACK = '돌아가기';

  const byId = (id) => document.getElementById(id);
  // Loaded for print only, so that it never holds back the first paint; the
  // view is opened long after this runs.
  const sheet = byId('progress-style');
  if (sheet) sheet.media = 'all';
  const view = byId('progress');
  const openButton = byId('progress-button');
  const startButton = byId('start-button');

  let summary = null;
  let selected = -1;
  let pushedHistory = false;

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = String(text);
    return node;
  }

  function svgElement(tag, attributes) {
    const node = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, String(value));
    return node;
  }

  function readSummary() {
    const module = window.Module;
    if (!module || typeof module._tellavo_progress_summary !== 'function' || typeof module.UTF8ToString !== 'function') {
      console.error('Tellavo: the game gives no progress summary');
      return null;
    }
    try {
      return JSON.parse(module.UTF8ToString(module._tellavo_progress_summary(0)));
    } catch (problem) {
      console.error('Tellavo: the progress summary could not be read', problem);
      return null;
    }
  }

  // --- The chart ---

  function drawChart(data, width) {
    const CHART = chartGeometry(width);
    const chart = data.chart;
    const slotWidth = (CHART.right - CHART.left) / chart.slots;
    const plotHeight = CHART.bottom - CHART.top;
    const slotX = (index) => CHART.left + index * slotWidth;
    const scoreY = (score) => CHART.bottom - (score / chart.scoreMax) * plotHeight;
    const levelsY = (levels) => CHART.bottom - (levels / chart.levelsMax) * plotHeight;

    const svg = svgElement('svg', {
      viewBox: '0 0 ' + CHART.width + ' ' + CHART.height,
      class: 'progress-chart',
      role: 'img',
      'aria-label': data.texts.chartLabel,
      tabindex: 0,
    });
    const axis = svgElement('g', { class: 'axis' });
    chart.scoreTicks.forEach((tick, i) => {
      const y = scoreY(tick);
      axis.append(svgElement('line', { class: 'grid', x1: CHART.left, x2: CHART.right, y1: y, y2: y }));
      const left = svgElement('text', { class: 'tick score-tick', x: CHART.left - CHART.gap, y, 'text-anchor': 'end', 'dominant-baseline': 'middle' });
      left.textContent = String(tick);
      const right = svgElement('text', { class: 'tick level-tick', x: CHART.right + CHART.gap, y: levelsY(chart.levelTicks[i]), 'dominant-baseline': 'middle' });
      right.textContent = String(chart.levelTicks[i]);
      axis.append(left, right);
    });
    svg.append(axis);

    const bars = svgElement('g', { class: 'bars' });
    const dates = svgElement('g', { class: 'dates' });
    const points = [];
    data.sessions.forEach((session, index) => {
      const slot = svgElement('g', { class: 'slot', 'data-index': index });
      const hit = svgElement('rect', { class: 'hit', x: slotX(index), y: CHART.top, width: slotWidth, height: plotHeight });
      const barWidth = slotWidth * CHART_STYLE.barShare;
      const top = scoreY(session.score);
      const bar = svgElement('rect', {
        class: 'bar', x: slotX(index) + (slotWidth - barWidth) / 2, y: top, width: barWidth, height: CHART.bottom - top,
      });
      slot.append(hit, bar);
      slot.addEventListener('click', () => select(index));
      bars.append(slot);
      points.push([slotX(index) + slotWidth / 2, levelsY(session.levelsCleared)]);
      if (session.dateLabel) {
        // Kept within the plot's columns, clear of the axis labels beside it.
        const half = CHART_STYLE.type * 1.5;
        const x = Math.min(CHART.right - half, Math.max(CHART.left + half, slotX(index) + slotWidth / 2));
        const label = svgElement('text', { class: 'date', x, y: CHART.dateY, 'text-anchor': 'middle' });
        label.textContent = session.dateLabel;
        dates.append(label);
      }
    });
    svg.append(bars);
    const line = svgElement('g', { class: 'levels' });
    if (points.length > 1) line.append(svgElement('polyline', { points: points.map((p) => p.join(',')).join(' ') }));
    const dot = Math.max(3, Math.min(7, slotWidth / 3));
    for (const [x, y] of points) line.append(svgElement('circle', { cx: x, cy: y, r: dot }));
    svg.append(line, dates);
    return svg;
  }

  function legend(data) {
    const list = element('ul', 'progress-legend');
    list.append(element('li', 'legend-score', data.texts.score), element('li', 'legend-levels', data.texts.levels));
    return list;
  }

  // --- The cards ---

  function figureList(figures) {
    const list = element('dl', 'figures');
    for (const figure of figures) {
      const row = element('div', 'figure');
      row.append(element('dt', '', figure.label), element('dd', '', figure.value));
      list.append(row);
    }
    return list;
  }

  function sessionCard(className, heading, session, missing) {
    const card = element('section', 'progress-card ' + className);
    card.append(element('h3', '', heading));
    if (session) card.append(element('p', 'when', session.title), figureList(session.figures));
    else card.append(element('p', 'when', missing));
    return card;
  }

  function errorCard(data) {
    const card = element('section', 'progress-card errors');
    card.append(element('h3', '', data.texts.errorsTitle));
    card.append(figureList(data.errors.counts.map((count) => ({ label: count.label, value: count.countText }))),
      element('p', 'sentence', data.errors.sentence));
    return card;
  }

  function table(data) {
    const sheet = element('table', 'progress-table');
    sheet.append(element('caption', '', data.texts.tableCaption));
    const head = element('tr');
    head.append(element('th', '', data.texts.date));
    for (const figure of data.sessions[0].figures) head.append(element('th', '', figure.label));
    const thead = element('thead');
    thead.append(head);
    const body = element('tbody');
    for (const session of data.sessions) {
      const row = element('tr');
      const when = element('th', '', session.title);
      when.scope = 'row';
      row.append(when, ...session.figures.map((figure) => element('td', '', figure.value)));
      body.append(row);
    }
    sheet.append(thead, body);
    return sheet;
  }

  // --- The view ---

  function select(index) {
    if (!summary || !summary.sessions.length) return;
    selected = Math.max(0, Math.min(summary.sessions.length - 1, index));
    for (const slot of view.querySelectorAll('.slot')) {
      slot.classList.toggle('selected', Number(slot.dataset.index) === selected);
    }
    const card = view.querySelector('.progress-card.chosen');
    if (card) card.replaceWith(sessionCard('chosen', summary.texts.selected, summary.sessions[selected]));
  }

  function render(data) {
    const header = element('header', 'progress-header');
    const title = element('h2', 'progress-title', data ? data.texts.title : openButton.textContent);
    title.id = 'progress-title';
    title.tabIndex = -1;
    const buttons = element('div', 'progress-buttons');
    if (data && !data.empty) {
      const print = element('button', 'button secondary progress-print', data.texts.print);
      print.type = 'button';
      print.addEventListener('click', () => window.print());
      buttons.append(print);
    }
    if (openButton) {
      const back = element('button', 'button primary progress-back', data ? data.texts.back : BACK);
      back.type = 'button';
      back.addEventListener('click', close);
      buttons.append(back);
    }
    header.append(title, buttons);
    view.replaceChildren(header);
    // A page joined to a centre says, calmly, how its sending goes (hub_sync.js).
    const hub = window.__tellavoHub;
    if (hub && hub.joined()) {
      const line = element('p', 'progress-hub-line');
      line.append(element('span', 'progress-hub-source'), ' ', element('span', 'progress-hub-status', hub.line()));
      view.append(line);
    }

    if (!data) {
      view.append(element('p', 'progress-warning', NO_SUMMARY));
      return;
    }
    if (data.readFailed) view.append(element('p', 'progress-warning', data.texts.unreadable));
    if (data.empty) {
      const empty = element('div', 'progress-empty');
      const start = element('button', 'button primary start progress-start', data.texts.start);
      start.type = 'button';
      start.addEventListener('click', () => {
        close();
        startButton.click();
      });
      empty.append(element('p', '', data.texts.empty));
      if (startButton) empty.append(start);
      view.append(empty);
      return;
    }
    const chartCard = element('figure', 'progress-chart-card');
    chartCard.append(legend(data));
    const latest = data.sessions[data.sessions.length - 1];
    view.append(chartCard, sessionCard('chosen', data.texts.selected, latest),
      sessionCard('today', data.texts.today, data.today, data.texts.noToday),
      sessionCard('best', data.texts.best, data.best), errorCard(data),
      element('p', 'span-note', data.texts.spanNote), table(data));
    select(data.sessions.length - 1);
  }

  // Drawn once the view shows, at the width its card has then.
  function placeChart() {
    const card = view.querySelector('.progress-chart-card');
    if (!card || !summary) return;
    const style = getComputedStyle(card);
    const width = Math.max(CHART_STYLE.minWidth,
      Math.floor(card.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)));
    const old = card.querySelector('.progress-chart');
    const chart = drawChart(summary, width);
    if (old) old.replaceWith(chart);
    else card.append(chart);
    select(selected);
  }
  window.addEventListener('resize', () => {
    if (!view.hidden) placeChart();
  });
  window.addEventListener('tellavo-hub-status', () => {
    const line = view.querySelector('.progress-hub-status');
    if (line) line.textContent = window.__tellavoHub.line();
  });

  // --- On a page joined to a centre: the centre's record when it answers ---

  const HUB_RECORD = '센터의 기록입니다.';
  const LOCAL_RECORD = '센터에 연결되지 않아 이 기기의 기록을 보여 드립니다.';
  let asking = 0;

  function csvField(text) {
    return /[,"\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  // The hub's sessions, summarised by the game as it would its own log: written
  // as one into the game's in-memory folder for the centre's record, read, and
  // removed at once.
  const CENTRE_RECORD_FOLDER = '/tmp/centre_record/';
  function hubSummary(sessions, file) {
    const module = window.Module;
    if (!module || !module.FS || typeof module._tellavo_session_header !== 'function') return null;
    const path = CENTRE_RECORD_FOLDER + file;
    try {
      const header = module.UTF8ToString(module._tellavo_session_header());
      const columns = header.trim().split(',');
      module.FS.mkdirTree(CENTRE_RECORD_FOLDER);
      module.FS.writeFile(path, header + sessions.map((session) =>
        columns.map((column) => csvField(String(session[column] ?? ''))).join(',') + '\r\n').join(''));
      return JSON.parse(module.UTF8ToString(module._tellavo_progress_summary(1)));
    } catch (problem) {
      console.error('Tellavo: the centre\'s record could not be read', problem);
      return null;
    } finally {
      try {
        module.FS.unlink(path);
      } catch (e) {
        // nothing was written
      }
    }
  }

  function showSource(text) {
    const source = view.querySelector('.progress-hub-source');
    if (source) source.textContent = text;
  }

  function askHub() {
    const hub = window.__tellavoHub;
    const player = window.__tellavoPlayer || '';
    if (!hub || !hub.joined() || !/^[0-9a-f]{32}$/.test(player)) return;
    const asked = ++asking;
    hub.sessionsOf(player).then((sessions) => {
      if (view.hidden || asked !== asking) return;
      const fromHub = sessions ? hubSummary(sessions, hub.sessionsFile) : null;
      if (fromHub) {
        summary = fromHub;
        render(summary);
        placeChart();
      }
      showSource(fromHub ? HUB_RECORD : LOCAL_RECORD);
    });
  }

  function open() {
    summary = readSummary();
    render(summary);
    askHub();
    view.hidden = false;
    placeChart();
    document.body.classList.add('progress-open');
    if (!pushedHistory) {
      history.pushState({ tellavoView: 'progress' }, '');
      pushedHistory = true;
    }
    byId('progress-title').focus({ preventScroll: true });
  }

  // The back button, Escape and the browser's own Back all end here; the
  // history entry that opening pushed is taken back with it.
  function close() {
    if (view.hidden) return;
    view.hidden = true;
    document.body.classList.remove('progress-open');
    view.replaceChildren();
    summary = null;
    if (pushedHistory) {
      pushedHistory = false;
      history.back();
    }
    openButton.focus({ preventScroll: true });
  }

  // Outside the game (the centre hub's pages) there is no game to ask and no
  // button to open the view: the page hands the summary in, and the view stays.
  if (!openButton) {
    window.tellavoProgress = {
      show(data) {
        summary = data;
        render(data);
        view.hidden = false;
        placeChart();
      },
    };
    return;
  }

  window.addEventListener('popstate', () => {
    pushedHistory = false;
    close();
  });

  // While the view is open no key reaches the game, which would start a
  // question under it; the arrows move the chosen session on the chart.
  window.addEventListener('keydown', (event) => {
    if (view.hidden) return;
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && event.target instanceof Element &&
               event.target.closest('.progress-chart')) {
      event.preventDefault();
      select(selected + (event.key === 'ArrowLeft' ? -1 : 1));
    }
  }, true);
  for (const type of ['keyup', 'keypress']) {
    window.addEventListener(type, (event) => {
      if (!view.hidden) event.stopPropagation();
    }, true);
  }

  openButton.addEventListener('click', open);
  // P opens it from the start screen, as in the desktop game. By the key's
  // place, so a Korean keyboard layout (where it types ㅔ) opens it too.
  window.addEventListener('keydown', (event) => {
    if (!view.hidden || event.repeat || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.code === 'KeyP' && !byId('menu').hidden && byId('modal').hidden) {
      event.preventDefault();
      open();
    }
  });
})();
