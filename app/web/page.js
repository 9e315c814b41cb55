// The first, plain page: sets up the Emscripten Module for the canvas, then
// loads the game. The game's console output goes to the browser's console.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');

  // Let the browser restore a lost WebGL context instead of giving up on it.
  canvas.addEventListener('webglcontextlost', (event) => event.preventDefault());

  window.Module = {
    canvas,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };

  const script = document.createElement('script');
  script.src = 'tellavo.js';
  script.async = true;
  script.addEventListener('error', () => console.error('Tellavo: tellavo.js did not load'));
  document.body.appendChild(script);
})();
