// The staff's pages: one view an address under /staff/, each drawn from the
// hub's answers with textContent only. The server decides who may do what;
// this file only leaves out the buttons an account can't use.
'use strict';

(function () {
  const byId = (id) => document.getElementById(id);
  const title = byId('title');
  const notice = byId('notice');
  const content = byId('content');
  const nav = byId('nav');

  const ROLES = { admin: '관리자', staff: '담당자', researcher: '연구자' };
  const CONSENT_BY = { resident: '본인', guardian: '보호자' };
  const STATUS = { completed: '끝까지', stopped: '중간에 멈춤' };
  const ACTIONS = {
    'staff.sign_in': '로그인', 'staff.sign_in_failed': '로그인 실패', 'staff.locked': '계정 잠김',
    'staff.unlock': '잠김 풀기', 'staff.password_change': '비밀번호 바꾸기', 'staff.add': '계정 만들기',
    'staff.join_centre': '센터 정하기', 'centre.add': '센터 만들기', 'players.view': '목록 보기',
    'player.view': '기록 보기', 'player.add': '등록', 'player.rename': '이름 바꾸기', 'player.delete': '삭제',
    'export': '내려받기', 'export.named': '이름 넣어 내려받기', 'join_code.make': '연결 코드 만들기',
    'device.enrol': '기기 연결', 'device.revoke': '기기 연결 끊기', 'family_link.make': '가족 링크 만들기',
    'family_link.view': '가족 링크로 보기', 'family_link.revoke': '가족 링크 거두기',
  };

  let me = null;

  // --- Building blocks ---

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function button(text, onClick, className = 'button secondary') {
    const node = element('button', className, text);
    node.type = 'button';
    node.addEventListener('click', onClick);
    return node;
  }

  let fieldCount = 0;
  function field(labelText, input) {
    const wrap = element('div', 'field');
    input.id = input.id || 'field-' + (++fieldCount);
    const label = element('label', '', labelText);
    label.htmlFor = input.id;
    wrap.append(label, input);
    return wrap;
  }

  function input(type, name, extra = {}) {
    const node = element('input');
    node.type = type;
    node.name = name;
    Object.assign(node, extra);
    return node;
  }

  function choices(legendText, name, options) {
    const set = element('fieldset', 'choices');
    set.append(element('legend', '', legendText));
    for (const [value, text] of Object.entries(options)) {
      const label = element('label', 'choice');
      const radio = input('radio', name, { value, required: true });
      label.append(radio, document.createTextNode(' ' + text));
      set.append(label);
    }
    return set;
  }

  function table(caption, headings, rows) {
    const sheet = element('table', 'hub-table');
    sheet.append(element('caption', '', caption));
    const head = element('tr');
    for (const heading of headings) {
      const cell = element('th', '', heading);
      cell.scope = 'col';
      head.append(cell);
    }
    const thead = element('thead');
    thead.append(head);
    const body = element('tbody');
    for (const cells of rows) {
      const row = element('tr');
      for (const cell of cells) {
        const td = element('td');
        if (cell instanceof Node) td.append(cell);
        else td.textContent = cell === null || cell === undefined ? '' : String(cell);
        row.append(td);
      }
      body.append(row);
    }
    sheet.append(thead, body);
    return sheet;
  }

  function form(onSubmit, ...children) {
    const node = element('form', 'hub-form');
    node.noValidate = false;
    node.append(...children);
    node.addEventListener('submit', (event) => {
      event.preventDefault();
      onSubmit(new FormData(node), node);
    });
    return node;
  }

  const when = (stamp) => (stamp ? stamp.replace('T', ' ').slice(0, 16) : '없음');
  const today = () => new Date(Date.now() - new Date().getTimezoneOffset() * 60000).toISOString().slice(0, 10);

  function say(text) {
    notice.textContent = text || '';
  }

  function show(heading, ...nodes) {
    document.title = heading + ' - Tellavo 센터';
    title.textContent = heading;
    content.replaceChildren(...nodes);
    // A screen reader hears where it now is.
    title.focus({ preventScroll: true });
  }

  // --- Talking to the hub ---

  class Refused extends Error {
    constructor(status, body) {
      super(body.message || '요청을 처리하지 못했습니다.');
      this.status = status;
      this.body = body;
    }
  }

  async function api(method, path, body) {
    const headers = {};
    if (method !== 'GET') {
      headers['Content-Type'] = 'application/json';
      if (me) headers['X-CSRF-Token'] = me.csrf;
    }
    const response = await fetch('/staff/api/' + path, {
      method, headers, credentials: 'same-origin', body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await response.json().catch(() => ({}));
    if (!response.ok) throw new Refused(response.status, data);
    return data;
  }

  // Runs a change and says its outcome; a finished session goes back to the sign-in.
  async function attempt(work, done) {
    say('');
    try {
      const result = await work();
      if (done) done(result);
    } catch (problem) {
      if (problem instanceof Refused && problem.status === 401) {
        me = null;
        signInView(problem.message);
        return;
      }
      say(problem instanceof Refused ? problem.message : '허브에 닿지 못했습니다. 잠시 뒤에 다시 해 주세요.');
    }
  }

  function go(path) {
    location.assign('/staff/' + path);
  }

  // --- Signing in ---

  function signInView(message) {
    nav.hidden = true;
    show('로그인', form((data) => attempt(() => api('POST', 'sign-in', {
      login: data.get('login'), password: data.get('password'),
    }), (result) => (result.must_change_password ? passwordView(data.get('login'), data.get('password')) : start())),
    field('아이디', input('text', 'login', { required: true, autocomplete: 'username' })),
    field('비밀번호', input('password', 'password', { required: true, autocomplete: 'current-password' })),
    element('button', 'button primary', '로그인')));
    say(message);
  }

  function passwordView(login, password) {
    show('새 비밀번호를 정해 주세요', form((data) => attempt(() => api('POST', 'password', {
      login, password, new_password: data.get('new_password'),
    }), start),
    element('p', '', '처음 받으신 비밀번호는 바꾸셔야 합니다.'),
    field('새 비밀번호 (10자 이상)', input('password', 'new_password', { required: true, minLength: 10, autocomplete: 'new-password' })),
    element('button', 'button primary', '바꾸고 로그인')));
  }

  function centreView() {
    show('센터 이름을 정해 주세요', form((data) => attempt(() => api('POST', 'centre', { name: data.get('name') }), start),
      field('센터 이름', input('text', 'name', { required: true, maxLength: 80 })),
      element('button', 'button primary', '정하기')));
  }

  function drawNav() {
    const links = [['players', '어르신', 'seePlayers'], ['devices', '기기', 'manageDevices'], ['export', '내려받기', 'export'],
      ['audit', '열람 기록', 'readAudit'], ['accounts', '계정', 'manageAccounts']];
    const list = element('ul');
    const here = location.pathname.split('/')[2] || 'players';
    for (const [path, text, may] of links) {
      if (!me.may[may]) continue;
      const item = element('li');
      const link = element('a', 'nav-link', text);
      link.href = '/staff/' + path;
      if (path === here) link.setAttribute('aria-current', 'page');
      item.append(link);
      list.append(item);
    }
    const who = element('li', 'who', me.login + ' (' + (ROLES[me.role] || me.role) + ')' + (me.centre ? ' · ' + me.centre.name : ''));
    const out = element('li');
    out.append(button('로그아웃', () => attempt(() => api('POST', 'sign-out', {}), () => {
      me = null;
      signInView('로그아웃했습니다.');
    })));
    list.append(who, out);
    nav.replaceChildren(list);
    nav.hidden = false;
  }

  // --- Players ---

  function playerLink(player) {
    const link = element('a', 'player-link', player.code);
    link.href = '/staff/players/' + encodeURIComponent(player.id);
    return link;
  }

  function playerRows(players) {
    return players.map((p) => [playerLink(p), ...(me.may.seeNames ? [p.name] : []), when(p.lastGame), p.gamesThisWeek]);
  }

  async function playersView() {
    const search = new URLSearchParams(location.search).get('search') || '';
    const data = await api('GET', 'players?search=' + encodeURIComponent(search));
    const headings = ['코드', ...(me.may.seeNames ? ['이름'] : []), '마지막 게임', '이번 주 게임'];
    const resting = element('section', 'hub-card resting');
    resting.append(element('h2', '', '7일 넘게 쉬신 분'));
    resting.append(data.resting.length ? table('7일 넘게 쉬신 분', headings, playerRows(data.resting))
      : element('p', '', '없습니다.'));
    const finder = element('form', 'hub-form inline');
    finder.method = 'get';
    finder.action = '/staff/players';
    finder.role = 'search';
    finder.append(field(me.may.seeNames ? '코드나 이름으로 찾기' : '코드로 찾기', input('search', 'search', { value: search })),
      element('button', 'button secondary', '찾기'));
    const all = element('section', 'hub-card');
    all.append(element('h2', '', '모든 분'), finder,
      data.players.length ? table('어르신 목록', headings, playerRows(data.players))
        : element('p', '', search ? '찾으신 분이 없습니다.' : '아직 등록된 분이 없습니다.'));
    const nodes = [resting, all];
    if (me.may.managePlayers) nodes.push(addPlayerForm());
    show('어르신', ...nodes);
  }

  function addPlayerForm() {
    const card = element('section', 'hub-card');
    card.append(element('h2', '', '어르신 등록'), form((data) => attempt(() => api('POST', 'players', {
      code: data.get('code'), name: data.get('name') || '', consentBy: data.get('consentBy'), consentAt: data.get('consentAt'),
    }), (result) => go('players/' + encodeURIComponent(result.id))),
    field('코드 (예: HS-0001)', input('text', 'code', { required: true, maxLength: 32, autocomplete: 'off' })),
    field('이름 (적지 않으셔도 됩니다)', input('text', 'name', { maxLength: 80, autocomplete: 'off' })),
    choices('기록을 모으는 데 동의하신 분', 'consentBy', CONSENT_BY),
    field('동의하신 날', input('date', 'consentAt', { required: true, value: today() })),
    element('button', 'button primary', '등록하기')));
    return card;
  }

  async function playerView(id) {
    const data = await api('GET', 'players/' + encodeURIComponent(id));
    const player = data.player;
    const heading = player.code + (player.name ? ' ' + player.name : '');
    const facts = element('p', 'consent', '동의: ' + (CONSENT_BY[player.consentBy] || '기록 없음') + ', ' + (player.consentAt || ''));
    const nodes = [facts];
    if (me.may.managePlayers) nodes.push(renameForm(player), deleteCard(player));
    if (me.may.manageFamilyLinks) nodes.push(familyCard(player, data.familyLinks));
    show(heading, ...nodes);
    window.tellavoProgress.show(data.summary);
    const after = byId('after-progress');
    if (data.sessions) {
      after.replaceChildren(table('게임 기록', ['시작', '상태', '걸린 시간', '점수', '레벨', '맞음', '틀림'],
        data.sessions.map((s) => [when(s.startedAt), STATUS[s.status] || s.status,
          Math.round(s.durationSeconds / 60) + '분', s.score, s.levelsCleared, s.correct, s.wrong])));
    }
  }

  function renameForm(player) {
    const card = element('section', 'hub-card no-print');
    card.append(element('h2', '', '이름 바꾸기'), form((data) => attempt(
      () => api('POST', 'players/' + encodeURIComponent(player.id) + '/rename', { name: data.get('name') || '' }),
      () => location.reload()),
    field('이름', input('text', 'name', { value: player.name, maxLength: 80, autocomplete: 'off' })),
    element('button', 'button secondary', '바꾸기')));
    return card;
  }

  // Asked twice: the button opens the question, and the code must be typed out to answer it.
  function deleteCard(player) {
    const card = element('section', 'hub-card danger no-print');
    card.append(element('h2', '', '삭제'));
    const ask = button('이 분의 기록 삭제', () => {
      ask.hidden = true;
      card.append(element('p', '', '정말 삭제할까요? 이 분의 기록이 모두 지워지고 되돌릴 수 없습니다.'), form((data) => attempt(
        () => api('POST', 'players/' + encodeURIComponent(player.id) + '/delete', { confirmCode: data.get('confirmCode') }),
        () => go('players')),
      field('확인하시려면 코드 ' + player.code + ' 를 적어 주세요', input('text', 'confirmCode', { required: true, autocomplete: 'off' })),
      element('button', 'button danger', '영구히 삭제')));
    });
    card.append(ask);
    return card;
  }

  function familyCard(player, links) {
    const card = element('section', 'hub-card no-print');
    card.append(element('h2', '', '가족 링크'),
      element('p', '', '가족께서 이 분의 기록만 볼 수 있는 링크입니다. 90일 뒤에 끝납니다.'));
    if (links.length) {
      card.append(table('지금 쓰이는 가족 링크', ['만든 때', '끝나는 때', ''], links.map((link) => [when(link.createdAt),
        when(link.expiresAt), button('거두기', () => attempt(() => api('POST', 'family-links/' + encodeURIComponent(link.id) + '/revoke', {}),
          () => location.reload()))])));
    }
    const made = element('p', 'made-link');
    card.append(button('가족 링크 만들기', () => attempt(() => api('POST', 'players/' + encodeURIComponent(player.id) + '/family-links', {}),
      (result) => {
        made.replaceChildren(document.createTextNode('이 링크를 가족께 보내 주세요 (' + when(result.expiresAt) + '까지): '),
          element('code', 'link-text', result.link));
      })), made);
    return card;
  }

  // --- Devices ---

  function qrPicture(qr) {
    const SVG = 'http://www.w3.org/2000/svg';
    const quiet = 4;
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', [-quiet, -quiet, qr.size + 2 * quiet, qr.size + 2 * quiet].join(' '));
    svg.setAttribute('class', 'qr');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', '연결 링크의 QR 코드');
    const ground = document.createElementNS(SVG, 'rect');
    for (const [name, value] of [['x', -quiet], ['y', -quiet], ['width', qr.size + 2 * quiet], ['height', qr.size + 2 * quiet], ['class', 'qr-ground']]) {
      ground.setAttribute(name, String(value));
    }
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', qr.path);
    path.setAttribute('class', 'qr-modules');
    svg.append(ground, path);
    return svg;
  }

  async function devicesView() {
    const data = await api('GET', 'devices');
    const join = element('section', 'hub-card');
    const made = element('div', 'join-code');
    join.append(element('h2', '', '새 기기 연결'), button('연결 코드 만들기', () => attempt(() => api('POST', 'devices/join-code', {}),
      (result) => {
        const link = element('a', 'link-text', result.link);
        link.href = result.link;
        made.replaceChildren(element('p', 'code-text', result.code), link, qrPicture(result.qr),
          element('p', '', when(result.expiresAt) + '까지, 기기 한 대에 쓸 수 있습니다.'));
      }), 'button primary'), made);
    const list = element('section', 'hub-card');
    list.append(element('h2', '', '연결된 기기'), data.devices.length
      ? table('연결된 기기', ['이름', '연결한 때', '마지막 연락', '보낼 기록', ''], data.devices.map((d) => [d.name || '이름 없음',
        when(d.joinedAt), when(d.lastSeenAt), d.waiting === null ? '모름' : d.waiting + '건',
        button('연결 끊기', () => attempt(() => api('POST', 'devices/' + encodeURIComponent(d.id) + '/revoke', {}), () => location.reload()))]))
      : element('p', '', '아직 연결된 기기가 없습니다.'));
    show('기기', join, list);
  }

  // --- Export ---

  function exportView() {
    const start = new Date(Date.now() - 30 * 24 * 3600 * 1000 - new Date().getTimezoneOffset() * 60000).toISOString().slice(0, 10);
    const link = element('p', 'download');
    const nodes = [
      choices('무엇을 받으실까요', 'kind', { sessions: '게임 기록', trials: '문항 기록' }),
      field('시작 날', input('date', 'from', { required: true, value: start })),
      field('끝 날', input('date', 'to', { required: true, value: today() })),
    ];
    if (me.may.exportNames) {
      const label = element('label', 'choice');
      label.append(input('checkbox', 'names', { value: '1' }), document.createTextNode(' 이름 넣기 (관리자만)'));
      nodes.push(label);
    }
    const card = element('section', 'hub-card');
    card.append(element('p', '', '받으신 파일에는 코드만 있고 이름은 없습니다. 받으신 일은 열람 기록에 남습니다.'), form((data) => {
      const query = new URLSearchParams({ kind: data.get('kind') || '', from: data.get('from'), to: data.get('to'), names: data.get('names') || '0' });
      const anchor = element('a', 'button primary', 'CSV 파일 받기');
      anchor.href = '/staff/api/export?' + query.toString();
      anchor.download = '';
      link.replaceChildren(anchor);
      anchor.focus();
    }, ...nodes, element('button', 'button secondary', '준비하기')), link);
    show('내려받기', card);
    content.querySelector('input[name="kind"]').checked = true;
  }

  // --- Who saw what, and accounts ---

  async function auditView() {
    const search = new URLSearchParams(location.search).get('search') || '';
    const data = await api('GET', 'audit?search=' + encodeURIComponent(search));
    const finder = element('form', 'hub-form inline');
    finder.method = 'get';
    finder.action = '/staff/audit';
    finder.role = 'search';
    finder.append(field('누가, 무엇을 찾기', input('search', 'search', { value: search })), element('button', 'button secondary', '찾기'));
    show('열람 기록', element('p', '', '로그인, 기록 보기, 내려받기, 삭제와 바꾼 일이 모두 남습니다. 2년 동안 보관합니다.'), finder,
      table('열람 기록', ['때', '누가', '무엇을', '대상'], data.entries.map((e) => [when(e.at), e.actor, ACTIONS[e.action] || e.action, e.subject])));
  }

  async function accountsView() {
    const data = await api('GET', 'accounts');
    const made = element('p', 'made-account');
    const roles = element('select');
    roles.name = 'role';
    for (const [value, text] of Object.entries(ROLES)) {
      const option = element('option', '', text);
      option.value = value;
      roles.append(option);
    }
    roles.value = 'staff';
    const card = element('section', 'hub-card');
    card.append(element('h2', '', '계정 만들기'), form((form) => attempt(() => api('POST', 'accounts', {
      login: form.get('login'), role: form.get('role'),
    }), (result) => {
      made.textContent = result.login + ' 님의 처음 비밀번호: ' + result.oneTimePassword + ' (처음 로그인하실 때 바꾸셔야 합니다)';
    }), field('아이디', input('text', 'login', { required: true, maxLength: 64, autocomplete: 'off' })), field('역할', roles),
    element('button', 'button primary', '만들기')), made);
    show('계정', table('계정', ['아이디', '역할', '잠김'], data.accounts.map((a) => [a.login, ROLES[a.role] || a.role,
      a.locked && a.login !== me.login ? unlockForm(a.login) : (a.locked ? '잠김' : '')])), card);
  }

  // Unlocking asks for the admin's own password again.
  function unlockForm(login) {
    const unlock = form((data) => attempt(() => api('POST', 'accounts/' + encodeURIComponent(login) + '/unlock', {
      password: data.get('password'),
    }), () => location.reload()),
    field('잠김을 풀려면 내 비밀번호', input('password', 'password', { required: true, autocomplete: 'current-password' })),
    element('button', 'button secondary', '잠김 풀기'));
    unlock.classList.add('inline');
    return unlock;
  }

  // --- The view for this address ---

  async function start() {
    say('');
    try {
      me = await api('GET', 'me');
    } catch (problem) {
      me = null;
      signInView(problem instanceof Refused && problem.status === 401 ? '' : problem.message);
      return;
    }
    if (location.pathname === '/staff/' || location.pathname === '/staff/sign-in') {
      history.replaceState(null, '', '/staff/players');
    }
    drawNav();
    if (!me.centre) {
      centreView();
      return;
    }
    const [, , page, id] = location.pathname.split('/');
    const views = { players: id ? () => playerView(decodeURIComponent(id)) : playersView, devices: devicesView,
      export: exportView, audit: auditView, accounts: accountsView };
    await attempt(views[page] || playersView);
  }

  start();
})();
