// A family's read-only view of one player's progress, through the link the
// centre gave them. The token is the page's own address; nothing else is asked.
'use strict';

(async function () {
  const notice = document.getElementById('notice');
  const token = location.pathname.split('/').pop();
  try {
    const response = await fetch('/family/api/' + encodeURIComponent(token), { credentials: 'omit' });
    const data = await response.json();
    if (!response.ok) {
      notice.textContent = data.message || '기록을 불러오지 못했습니다.';
      return;
    }
    window.tellavoProgress.show(data.summary);
  } catch (problem) {
    notice.textContent = '기록을 불러오지 못했습니다. 잠시 뒤에 다시 열어 주세요.';
  }
})();
