// The join link's page: the code from its own address, shown large to copy into the game.
'use strict';

document.getElementById('code').textContent = decodeURIComponent(location.pathname.split('/').pop());
