#!/usr/bin/env node
// A websocket relay for callers in a web browser: serves the page and its libraries, and for each
// page that connects starts the door on a free node of the pool, its standard input and output on
// the connection in binary frames.
//
//   node relay.js [--listen HOST:PORT] --nodes A-B [--cwd DIR] [--origin ORIGIN]... -- COMMAND ARG...
//
// "{node}" in COMMAND's arguments becomes the caller's node. Nothing the page sends ever reaches
// the command line: the page gives bytes for the door and nothing else.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn } = require('child_process');
const { WebSocketServer } = require('ws');

const USAGE =
  'usage: node relay.js [--listen HOST:PORT] --nodes A-B [--cwd DIR] [--origin ORIGIN]... -- COMMAND ARG...\n' +
  '  "{node}" in the arguments becomes the caller\'s node; --listen defaults to 127.0.0.1:8080\n';

// Caller-facing texts: each is a websocket close reason, which the page shows (at most 123 bytes).
const BUSY = 'The board is busy: every node is in use. Please call again later.';
const ENDED = 'The call has ended.';
const NO_DOOR = 'The door could not be started. Please tell the sysop.';
const SHUTDOWN = 'The board is shutting down. Please call again later.';

// Close codes: normal end, going away, internal error, try again later.
const CLOSE_ENDED = 1000;
const CLOSE_SHUTDOWN = 1001;
const CLOSE_NO_DOOR = 1011;
const CLOSE_BUSY = 1013;

// A door that has been hung up on and has not ended after this long is stopped, then killed.
const HANGUP_GRACE_MS = 5000;
// Door output waiting for a slow caller: reading from the door pauses above the first figure and
// resumes below the second, so a stalled browser never grows the relay's memory.
const SEND_HIGH = 256 * 1024;
const SEND_LOW = 64 * 1024;
// A frame from the page is typed keys or a mouse report: anything larger is not a caller.
const MAX_FRAME = 64 * 1024;
// A ping this often keeps a proxy from closing a quiet call (nginx waits 60 s by default), and a
// page that has not answered the last one is gone without a word: that is a hang-up too.
const PING_MS = 30000;
// Pages told that the board is busy, at once: beyond it a connection is dropped without a word.
const MAX_BUSY = 16;

function fail(message) {
  process.stderr.write(`relay.js: ${message}\n${USAGE}`);
  process.exit(64);
}

function parseArgs(argv) {
  const o = { listen: '127.0.0.1:8080', nodes: null, cwd: process.cwd(), origins: [], command: null };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--') {
      o.command = argv.slice(i + 1);
      break;
    }
    const value = () => {
      if (i + 1 >= argv.length) fail(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--listen') o.listen = value();
    else if (a === '--nodes') o.nodes = value();
    else if (a === '--cwd') o.cwd = value();
    else if (a === '--origin') o.origins.push(value().toLowerCase().replace(/\/+$/, ''));
    else if (a === '--help') {
      process.stdout.write(USAGE);
      process.exit(0);
    } else fail(`unknown option ${a}`);
  }
  if (!o.command || o.command.length === 0) fail('no command after --');
  if (!o.nodes) fail('--nodes is needed');
  const m = /^(\d{1,3})(?:-(\d{1,3}))?$/.exec(o.nodes);
  const first = m ? Number(m[1]) : 0;
  const last = m ? Number(m[2] || m[1]) : 0;
  if (!m || first < 1 || last > 255 || first > last) fail(`--nodes ${o.nodes}: give A-B with 1 <= A <= B <= 255`);
  o.pool = [];
  for (let n = first; n <= last; ++n) o.pool.push(n);
  if (o.pool.length > 1 && !o.command.some((a) => a.includes('{node}')))
    fail('the command has no {node}: every caller would get the same node');
  const l = /^(?:\[([0-9a-fA-F:.]+)\]|([^:\[\]]+)):(\d{1,5})$/.exec(o.listen);
  if (!l || Number(l[3]) > 65535) fail(`--listen ${o.listen}: give HOST:PORT (an IPv6 address in brackets)`);
  o.host = l[1] || l[2];
  o.port = Number(l[3]);
  try {
    if (!fs.statSync(o.cwd).isDirectory()) fail(`--cwd ${o.cwd} is not a directory`);
  } catch (e) {
    fail(`--cwd ${o.cwd}: ${e.code || e.message}`);
  }
  return o;
}

const opts = parseArgs(process.argv.slice(2));

// The page and the libraries, read once: a missing `npm ci` shows at the start, not on a call.
function moduleFile(pkg, file) {
  return path.join(path.dirname(require.resolve(`${pkg}/package.json`)), file);
}
const FILES = {};
function serve(urlPath, file, type) {
  FILES[urlPath] = { body: fs.readFileSync(file), type };
}
try {
  serve('/', path.join(__dirname, 'index.html'), 'text/html; charset=utf-8');
  serve('/page.js', path.join(__dirname, 'page.js'), 'text/javascript; charset=utf-8');
  serve('/xterm.js', moduleFile('@xterm/xterm', 'lib/xterm.js'), 'text/javascript; charset=utf-8');
  serve('/xterm.css', moduleFile('@xterm/xterm', 'css/xterm.css'), 'text/css; charset=utf-8');
  serve('/addon-webgl.js', moduleFile('@xterm/addon-webgl', 'lib/addon-webgl.js'), 'text/javascript; charset=utf-8');
} catch (e) {
  process.stderr.write(`relay.js: ${e.message} (run npm ci in ${__dirname})\n`);
  process.exit(69);
}
FILES['/index.html'] = FILES['/'];

const HEADERS = {
  'Cache-Control': 'no-cache',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  // xterm.js sets its colours in a style element of its own.
  'Content-Security-Policy': "default-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'",
};

const server = http.createServer((req, res) => {
  const urlPath = (req.url || '/').split('?')[0];
  const f = FILES[urlPath];
  if (urlPath === '/favicon.ico') {
    res.writeHead(204);
    res.end();
  } else if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD', 'Content-Type': 'text/plain' });
    res.end('method not allowed\n');
  } else if (!f) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found\n');
  } else {
    res.writeHead(200, { ...HEADERS, 'Content-Type': f.type, 'Content-Length': f.body.length });
    res.end(req.method === 'HEAD' ? undefined : f.body);
  }
});
// Each page takes a few connections for its files and one for its call.
server.maxConnections = 4 * opts.pool.length + MAX_BUSY + 16;
server.headersTimeout = 10000;
server.requestTimeout = 20000;

const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME, perMessageDeflate: false });

const calls = new Map(); // node -> its call, from the door's start to its end
let busyNow = 0;
let shuttingDown = false;

function log(line) {
  process.stderr.write(`relay.js: ${line}\n`);
}

function freeNode() {
  return opts.pool.find((n) => !calls.has(n));
}

// Where the caller comes from: the proxy's word for it when the connection is the proxy's own.
function callerAddress(req) {
  const peer = req.socket.remoteAddress || '?';
  const forwarded = req.headers['x-forwarded-for'];
  const loopback = peer === '::1' || peer.startsWith('127.') || peer.startsWith('::ffff:127.');
  return forwarded && loopback ? `${String(forwarded).split(',').pop().trim()} (via ${peer})` : peer;
}

server.on('upgrade', (req, socket, head) => {
  const refuse = (status, text) => {
    socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  };
  socket.on('error', () => {});
  if ((req.url || '').split('?')[0] !== '/call') return refuse(404, 'Not Found');
  if (opts.origins.length > 0) {
    const origin = String(req.headers.origin || '').toLowerCase();
    if (!opts.origins.includes(origin)) {
      log(`refused a call from ${callerAddress(req)}: origin ${origin || '(none)'} is not allowed`);
      return refuse(403, 'Forbidden');
    }
  }
  if (shuttingDown) return refuse(503, 'Service Unavailable');
  if (freeNode() === undefined && busyNow >= MAX_BUSY) return socket.destroy();
  wss.handleUpgrade(req, socket, head, (ws) => {
    // Chosen once the handshake is done and taken at once, so two pages never get the same node.
    const node = freeNode();
    if (node !== undefined && !shuttingDown) return startCall(ws, node, callerAddress(req));
    ++busyNow;
    if (!shuttingDown) log(`told ${callerAddress(req)} that the board is busy`);
    closeSoon(ws, shuttingDown ? CLOSE_SHUTDOWN : CLOSE_BUSY, shuttingDown ? SHUTDOWN : BUSY, () => --busyNow);
  });
});

// Closes the connection with a reason, and drops it if the page does not answer the close.
function closeSoon(ws, code, reason, done) {
  const timer = setTimeout(() => ws.terminate(), 2000);
  ws.once('close', () => {
    clearTimeout(timer);
    if (done) done();
  });
  ws.close(code, reason);
}

function startCall(ws, node, from) {
  const argv = opts.command.map((a) => a.split('{node}').join(String(node)));
  let door = null;
  try {
    door = spawn(argv[0], argv.slice(1), { cwd: opts.cwd, env: process.env, stdio: ['pipe', 'pipe', 'inherit'] });
  } catch (e) {
    log(`node ${node}: ${argv[0]} cannot be started: ${e.message}`);
  }
  if (!door || door.pid === undefined) {
    if (door) door.once('error', (e) => log(`node ${node}: ${argv[0]} cannot be started: ${e.message}`));
    closeSoon(ws, CLOSE_NO_DOOR, NO_DOOR);
    return;
  }
  const call = { ws, door, node, exited: false, hungUp: false, alive: true, timers: [] };
  calls.set(node, call);
  log(`node ${node}: call from ${from}, door pid ${door.pid}`);

  door.on('error', (e) => log(`node ${node}: ${e.message}`));
  door.stdin.on('error', () => {});
  door.stdout.on('error', () => {});

  door.stdout.on('data', (data) => {
    if (ws.readyState !== ws.OPEN) return;
    ws.send(data, { binary: true }, () => {
      if (door.stdout.isPaused() && ws.bufferedAmount < SEND_LOW) door.stdout.resume();
    });
    if (ws.bufferedAmount > SEND_HIGH) door.stdout.pause();
  });

  ws.on('message', (data) => {
    if (call.hungUp) return;
    if (!door.stdin.write(data)) {
      ws.pause();
      door.stdin.once('drain', () => ws.resume());
    }
  });
  ws.on('error', () => {});
  ws.on('close', () => hangUp(call));
  ws.on('pong', () => (call.alive = true));

  door.on('exit', (code, signal) => {
    call.exited = true;
    for (const t of call.timers) clearTimeout(t);
    // What the door wrote before it ended still goes to the page, then the reason.
    const finish = () => {
      if (calls.get(node) === call) calls.delete(node);
      log(`node ${node}: call ended, door ${signal ? `stopped by ${signal}` : `exit ${code}`}`);
      if (ws.readyState === ws.OPEN || ws.readyState === ws.CONNECTING)
        closeSoon(ws, shuttingDown ? CLOSE_SHUTDOWN : CLOSE_ENDED, shuttingDown ? SHUTDOWN : ENDED);
      door.stdin.destroy();
      maybeExit();
    };
    if (door.stdout.readableEnded || door.stdout.destroyed) return finish();
    const t = setTimeout(() => door.stdout.destroy(), 1000);
    door.stdout.once('close', () => {
      clearTimeout(t);
      finish();
    });
  });
}

// The caller has gone: closing the door's line is its hang-up. A door that does not end is
// stopped, then killed.
function hangUp(call) {
  if (call.hungUp) return;
  call.hungUp = true;
  call.door.stdin.destroy();
  call.door.stdout.destroy();
  if (call.exited) return;
  call.timers.push(
    setTimeout(() => {
      if (call.exited) return;
      log(`node ${call.node}: the door did not end on hang-up; stopping it`);
      call.door.kill('SIGTERM');
      call.timers.push(setTimeout(() => call.exited || call.door.kill('SIGKILL'), HANGUP_GRACE_MS));
    }, HANGUP_GRACE_MS),
  );
}

setInterval(() => {
  for (const call of calls.values()) {
    if (call.hungUp || call.ws.readyState !== call.ws.OPEN) continue;
    if (!call.alive) {
      log(`node ${call.node}: the page stopped answering`);
      call.ws.terminate();
      continue;
    }
    call.alive = false;
    call.ws.ping();
  }
}, PING_MS).unref();

// Once shutting down and every door has ended: out when every page has its reason (or after a
// second for a page that does not answer the close).
function maybeExit() {
  if (!shuttingDown || calls.size > 0) return;
  const exit = () => process.exit(0);
  if (wss.clients.size === 0) return exit();
  setTimeout(exit, 1000);
  for (const ws of wss.clients) ws.once('close', () => wss.clients.size === 0 && exit());
}

function shutDown(signal) {
  if (shuttingDown) return;
  shuttingDown = true;
  log(`${signal}: ending ${calls.size} call(s)`);
  server.close();
  for (const call of calls.values()) {
    call.door.kill('SIGTERM');
    call.timers.push(setTimeout(() => call.exited || call.door.kill('SIGKILL'), HANGUP_GRACE_MS));
  }
  maybeExit();
}
process.on('SIGTERM', () => shutDown('SIGTERM'));
process.on('SIGINT', () => shutDown('SIGINT'));

server.on('error', (e) => {
  process.stderr.write(`relay.js: cannot listen on ${opts.listen}: ${e.message}\n`);
  process.exit(69);
});
server.listen(opts.port, opts.host, () => {
  const a = server.address();
  const host = a.family === 'IPv6' || a.family === 6 ? `[${a.address}]` : a.address;
  const first = opts.pool[0];
  const last = opts.pool[opts.pool.length - 1];
  log(`listening on http://${host}:${a.port}/ for callers on ${first === last ? `node ${first}` : `nodes ${first}-${last}`}`);
});
