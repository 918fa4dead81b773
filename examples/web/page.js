// One caller's terminal: an 80 x 25 PC text screen on the relay's websocket, the door's bytes in
// binary frames both ways.
'use strict';

(function () {
  // The 16 colours of the PC's text mode, in its order (SGR 30-37 and their bright forms).
  const CGA = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
               '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
  // xterm.js names the colours in SGR order; SGR colour n is the PC's colour PC_COLOUR[n].
  const NAMES = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7];
  const theme = { foreground: CGA[7], background: CGA[0], cursor: CGA[7], cursorAccent: CGA[0],
                  selectionBackground: CGA[7], selectionForeground: CGA[0] };
  NAMES.forEach((name, n) => {
    theme[name] = CGA[PC_COLOUR[n]];
    theme['bright' + name[0].toUpperCase() + name.slice(1)] = CGA[PC_COLOUR[n] + 8];
  });

  const term = new Terminal({
    cols: 80,
    rows: 25,
    theme,
    // Bold is the PC's bright foreground, never a heavier font.
    drawBoldTextInBrightColors: true,
    fontWeight: 'normal',
    fontWeightBold: 'normal',
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, monospace',
    fontSize: 16,
    lineHeight: 1,
    letterSpacing: 0,
    minimumContrastRatio: 1,
    cursorStyle: 'underline',
    cursorInactiveStyle: 'underline',
    cursorBlink: true,
    scrollback: 0,
    allowTransparency: false,
  });
  window.term = term;
  term.open(document.getElementById('terminal'));

  // WebGL draws block and line characters whole; without it (no WebGL, or its context lost) the
  // DOM renderer takes over.
  let renderer = 'dom';
  try {
    const webgl = new WebglAddon.WebglAddon();
    webgl.onContextLoss(() => {
      webgl.dispose();
      document.body.dataset.renderer = 'dom';
    });
    term.loadAddon(webgl);
    renderer = 'webgl';
  } catch (e) {
    renderer = 'dom';
  }
  document.body.dataset.renderer = renderer;
  term.focus();

  const status = document.getElementById('status');
  const show = (text, ended) => {
    status.textContent = text;
    status.className = ended ? 'ended' : '';
  };

  const url = new URL('call', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(url);
  ws.binaryType = 'arraybuffer';
  let opened = false;
  const encoder = new TextEncoder();
  const send = (bytes) => {
    if (ws.readyState === WebSocket.OPEN) ws.send(bytes);
  };

  ws.onopen = () => {
    opened = true;
    show('Connected.', false);
  };
  ws.onmessage = (e) => {
    if (e.data instanceof ArrayBuffer) term.write(new Uint8Array(e.data));
  };
  ws.onclose = (e) => {
    show(e.reason || (opened ? 'The call has ended.' : 'The board cannot be reached.'), true);
    term.options.cursorBlink = false;
    term.options.disableStdin = true;
  };
  // Typed text goes as UTF-8, BACKSPACE as the PC's BS (8), as a BBS terminal sends it (xterm.js
  // sends DEL, which the door would take as a character); mouse reports in the old byte form go
  // as the bytes they are.
  term.onData((text) => send(encoder.encode(text === '\x7f' ? '\b' : text)));
  term.onBinary((bytes) => send(Uint8Array.from(bytes, (c) => c.charCodeAt(0) & 255)));
})();
