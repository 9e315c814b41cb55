// The join link's page: enrols this browser with the code in its own
// address, keeps the device's token in the hub origin's own storage (where
// the game's page, served from the same origin, finds it), then offers the game.
'use strict';

(function () {
  const DEVICE_KEY = 'tellavo-hub-device';
  const STATUS_KEY = 'tellavo-hub-status';
  const PLAYERS_KEY = 'tellavo-hub-players';
  const TEXT = {
    joined: (centre) => '센터에 연결했습니다: ' + centre,
    refused: '연결하지 못했습니다. 새 연결 코드를 받아 주세요.',
    unreachable: '센터에 연결할 수 없습니다. 센터의 인증서를 확인해 주세요.',
  };

  const told = document.getElementById('told');
  const code = decodeURIComponent(location.pathname.split('/').pop());
  document.getElementById('code').textContent = code;
  const say = (text) => { told.textContent = text; };

  // The centre's players, for the game's first start to show already; the game's page refreshes them later.
  async function keepPlayers(token) {
    try {
      const response = await fetch('/api/v1/players', { headers: { Authorization: 'Bearer ' + token }, cache: 'no-store' });
      if (response.ok) localStorage.setItem(PLAYERS_KEY, JSON.stringify((await response.json()).players || []));
    } catch (e) {
      // The game's page asks again.
    }
  }

  // Joining the same centre again gives a new device id, and so new row ids:
  // the sending page keeps the earlier ids to find what the hub already took.
  // Another centre starts afresh.
  function earlierDevices(centre) {
    let before = null;
    try {
      before = JSON.parse(localStorage.getItem(DEVICE_KEY) || 'null');
    } catch (e) {
      return [];
    }
    if (!before || typeof before.device_id !== 'string' || !before.centre || before.centre.id !== centre.id) return [];
    const older = Array.isArray(before.earlier) ? before.earlier.filter((id) => typeof id === 'string') : [];
    return [before.device_id, ...older];
  }

  async function join() {
    // A service worker, and so the game offline, needs a secure context, as does the token's keeping.
    if (!window.isSecureContext) return say(TEXT.unreachable);
    let response;
    try {
      response = await fetch('/api/v1/enrol', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ code, device_name: "" }),
        cache: 'no-store',
        credentials: 'omit',
      });
    } catch (e) {
      return say(TEXT.unreachable);
    }
    if (response.status === 403 || response.status === 400) return say(TEXT.refused);
    if (!response.ok) return say(TEXT.unreachable);
    const answer = await response.json();
    try {
      localStorage.setItem(DEVICE_KEY, JSON.stringify({
        device_id: answer.device_id, token: answer.token, centre: answer.centre,
        earlier: earlierDevices(answer.centre),
      }));
      localStorage.removeItem(STATUS_KEY);  // a new device: what the old one was told is over
    } catch (e) {
      return say(TEXT.unreachable);
    }
    await keepPlayers(answer.token);
    // The code in the address is used up; it need not stay in the history
    // either, and a reload from here opens the game.
    history.replaceState(null, '', '/');
    say(TEXT.joined(answer.centre.name));
    const game = document.getElementById('to-game');
    game.hidden = false;
    game.focus();
  }
  join();
})();
