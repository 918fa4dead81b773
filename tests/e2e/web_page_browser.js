// The browser half of web_page_test: the real relay (examples/web/relay.js) and door, the page in
// headless Chromium driven by puppeteer-core. `node web_page_browser.js CASE SETUP.json`; the
// setup (paths, the CP437 pictures the page must show, the expected hand-off) comes from the C++
// test. Prints what it checked; exit 0 when every check held, 1 with the first failure.
'use strict';

const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { createRequire } = require('module');

const [caseName, setupFile] = process.argv.slice(2);
const setup = JSON.parse(fs.readFileSync(setupFile, 'utf8'));
const webRequire = createRequire(path.join(setup.webDir, 'package.json'));
const puppeteer = webRequire('puppeteer-core');
const WebSocket = webRequire('ws');

const STEP_MS = 10000; // any one wait: generous under load, and only a failure waits it out

class Failure extends Error {}
function check(ok, what) {
  if (!ok) throw new Failure(what);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, probe, ms = STEP_MS, every = 10) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await probe();
    if (last === true) return;
    if (Date.now() >= end) throw new Failure(`${what}: ${last === false ? 'not within ' + ms + ' ms' : last}`);
    await sleep(every);
  }
}

const relays = [];

// The relay as a sysop runs it, listening on a port of the kernel's choice; its one line says where.
async function startRelay(nodes, extra = [], command = null) {
  const door = command || [setup.glimbar, '--stdio', '--raw', '--log', setup.log, 'REMOTE.CFG', 'MAIN.DAT', '{node}'];
  const args = [path.join(setup.webDir, 'relay.js'), '--listen', '127.0.0.1:0', '--nodes', nodes,
    '--cwd', setup.doorDir, ...extra, '--', ...door];
  const env = { ...process.env, GLIMBAR_DRIVE_C: setup.tree };
  const relay = spawn(process.execPath, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  relays.push(relay);
  relay.stderrText = '';
  relay.stderr.on('data', (d) => (relay.stderrText += d));
  relay.exited = new Promise((r) => relay.on('exit', (code, signal) => r(signal || code)));
  await until('the relay says where it listens', () => /listening on http:\/\/127\.0\.0\.1:\d+\//.test(relay.stderrText) || (relay.exitCode !== null ? relay.stderrText : false));
  relay.url = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(relay.stderrText)[1];
  return relay;
}

// The doors the relay runs now: its children, with the node each was given (the last argument).
function doors(relay) {
  const out = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${relay.pid}/task`);
  } catch (e) {
    return out;
  }
  for (const t of tasks) {
    let kids = '';
    try {
      kids = fs.readFileSync(`/proc/${relay.pid}/task/${t}/children`, 'utf8');
    } catch (e) {}
    for (const pid of kids.split(' ').filter(Boolean)) {
      let argv = [];
      try {
        argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').filter(Boolean);
      } catch (e) {}
      out.push({ pid: Number(pid), node: argv[argv.length - 1] });
    }
  }
  return out;
}

let browser;
async function openPage(relay, browserArgs = ['--enable-unsafe-swiftshader']) {
  if (!browser) {
    browser = await puppeteer.launch({
      executablePath: setup.chromium,
      headless: true,
      args: ['--no-sandbox', ...browserArgs],
      userDataDir: path.join(setup.scratch, 'chromium-' + caseName),
      env: { ...process.env, HOME: setup.scratch },
    });
  }
  const page = await browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.goto(relay.url);
  await page.waitForFunction(() => window.term !== undefined, { timeout: STEP_MS });
  return page;
}

// Every cell as [glyph, foreground, background, blink], the colours as the page paints them: the
// theme's colour for the cell's palette entry, bold as the bright form.
function cellsOnPage() {
  const t = window.term;
  const th = t.options.theme;
  const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const colour = (i) => (i < 8 ? th[names[i]] : i < 16 ? th['bright' + names[i - 8][0].toUpperCase() + names[i - 8].slice(1)] : 'extended ' + i);
  const b = t.buffer.active;
  const cell = b.getNullCell();
  const out = [];
  for (let y = 0; y < t.rows; ++y) {
    const line = b.getLine(b.viewportY + y);
    for (let x = 0; x < t.cols; ++x) {
      line.getCell(x, cell);
      let fg = cell.isFgDefault() ? th.foreground : cell.isFgPalette() ? cell.getFgColor() : 'rgb';
      if (typeof fg === 'number') fg = colour(fg < 8 && cell.isBold() && t.options.drawBoldTextInBrightColors ? fg + 8 : fg);
      let bg = cell.isBgDefault() ? th.background : cell.isBgPalette() ? colour(cell.getBgColor()) : 'rgb';
      if (cell.isInverse()) [fg, bg] = [bg, fg];
      out.push([cell.getChars() || ' ', String(fg).toLowerCase(), String(bg).toLowerCase(), cell.isBlink() ? 1 : 0]);
    }
  }
  return out;
}

// The first cell where the page differs from the picture, or true. A blank's foreground and blink
// cannot be seen, so only its background counts.
async function difference(page, name) {
  const want = setup.pictures[name];
  const got = await page.evaluate(cellsOnPage);
  if (got.length !== want.length) return `${got.length} cells, not ${want.length}`;
  for (let i = 0; i < want.length; ++i) {
    const [wg, wf, wb, wk] = want[i];
    const [gg, gf, gb, gk] = got[i];
    const blank = wg === ' ' || wg === '\u00a0';
    if (gg !== wg || gb !== wb || (!blank && (gf !== wf || gk !== wk)))
      return `column ${(i % 80) + 1}, row ${Math.floor(i / 80) + 1}: page ${JSON.stringify(got[i])}, door ${JSON.stringify(want[i])}`;
  }
  return true;
}
const shows = (page, name) => until(`the page shows the ${name} picture`, () => difference(page, name));
const statusOf = (page) => page.$eval('#status', (e) => e.textContent);
const shownStatus = (page, text) =>
  until(`the page says "${text}"`, async () => (await statusOf(page)) === text || `it says "${await statusOf(page)}"`);

async function noDoors(relay, what, ms = STEP_MS) {
  await until(what, () => doors(relay).length === 0 || `doors still running: ${JSON.stringify(doors(relay))}`, ms, 2);
}

const cases = {
  // The page's terminal, the door's pictures cell for cell, keys, the hand-off and the end.
  async call() {
    const relay = await startRelay('2-3');
    const page = await openPage(relay);
    const o = await page.evaluate(() => {
      const t = window.term.options;
      return { cols: window.term.cols, rows: window.term.rows, bright: t.drawBoldTextInBrightColors,
        weight: t.fontWeight, bold: t.fontWeightBold, cursor: t.cursorStyle, theme: t.theme,
        focused: document.activeElement === window.term.textarea, renderer: document.body.dataset.renderer };
    });
    check(o.cols === 80 && o.rows === 25, `terminal ${o.cols} x ${o.rows}`);
    check(o.bright === true && o.bold === o.weight, `bold drawn as ${o.bold} on ${o.weight}, bright ${o.bright}`);
    check(o.cursor === 'underline', `cursor ${o.cursor}`);
    check(o.focused, 'the terminal has no focus after loading');
    check(o.theme.background === setup.palette[0] && o.theme.foreground === setup.palette[7], 'default colours not CGA black and light grey');
    check(o.renderer === 'webgl', `the page draws with ${o.renderer}, not WebGL`);
    await shows(page, 'menu');
    await page.keyboard.type('?');
    await shows(page, 'help');
    await page.keyboard.type('x');
    await shows(page, 'menu');
    await page.keyboard.press('ArrowDown');
    await shows(page, 'down');
    await page.keyboard.press('Enter');
    await shownStatus(page, 'The call has ended.');
    await noDoors(relay, 'the door ended');
    const doit = path.join(setup.tree, setup.doitFile);
    check(fs.existsSync(doit) && fs.readFileSync(doit, 'latin1') === setup.doit, `${setup.doitFile} is not the hand-off of the button below the first`);
    check(page.problems.length === 0, `page errors: ${page.problems.join('; ')}`);
    relay.kill('SIGTERM');
    check((await relay.exited) === 0, 'the relay did not end cleanly on SIGTERM');
  },

  // A browser without WebGL: the DOM renderer draws the same picture.
  async dom() {
    const relay = await startRelay('2-3');
    const page = await openPage(relay, ['--disable-3d-apis']);
    await shows(page, 'menu');
    const renderer = await page.evaluate(() => document.body.dataset.renderer);
    check(renderer === 'dom', `the page says it draws with ${renderer}`);
    check(page.problems.length === 0, `page errors: ${page.problems.join('; ')}`);
    relay.kill('SIGTERM');
    await relay.exited;
  },

  // The bytes of the keys a door's prompts need, as a BBS terminal sends them: a stand-in door
  // shows what it got.
  async keys() {
    const relay = await startRelay('2', [], ['/bin/sh', '-c', 'head -c 4 | od -An -tx1; exec sleep 10']);
    const page = await openPage(relay);
    await until('the stand-in door', () => doors(relay).length === 1);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await page.keyboard.type('\u00e9');
    const row = () => page.evaluate(() => window.term.buffer.active.getLine(0).translateToString(true).trim());
    await until('BACKSPACE, ENTER and \u00e9 as BS, CR and UTF-8', async () => (await row()) === '08 0d c3 a9' || `the door got ${await row()}`);
    relay.kill('SIGTERM');
    await relay.exited;
  },

  // Closing the page is the caller's hang-up: the door ends, and is reaped, within a second.
  async hangup() {
    const relay = await startRelay('2-3');
    const page = await openPage(relay);
    await shows(page, 'menu');
    check(doors(relay).length === 1, 'no door for the page');
    const t0 = Date.now();
    await page.close();
    await noDoors(relay, 'the door ended within a second of the page closing', 1000);
    console.log(`door ended ${Date.now() - t0} ms after the page closed`);
    relay.kill('SIGTERM');
    await relay.exited;
  },

  // Two pages get the pool's two nodes; a third is told that the board is busy and gets no door.
  // SIGTERM then ends both doors and the relay.
  async pool() {
    const relay = await startRelay('2-3');
    const a = await openPage(relay);
    const b = await openPage(relay);
    await shows(a, 'menu');
    await until('two doors', () => doors(relay).length === 2 || JSON.stringify(doors(relay)));
    const nodes = doors(relay).map((d) => d.node).sort().join(',');
    check(nodes === '2,3', `the doors' nodes are ${nodes}`);
    const c = await openPage(relay);
    await shownStatus(c, 'The board is busy: every node is in use. Please call again later.');
    check(doors(relay).length === 2, 'a door was started beyond the pool');
    const onC = await c.evaluate(() => window.term.buffer.active.getLine(0).translateToString(true));
    check(onC === '', `the busy page shows "${onC}"`);
    // Well before the 5 s the relay gives a door that will not end before it kills it.
    relay.kill('SIGTERM');
    const code = await Promise.race([relay.exited, sleep(3000).then(() => 'still running after 3 s')]);
    check(code === 0, `the relay on SIGTERM: ${code}`);
    await shownStatus(a, 'The board is shutting down. Please call again later.');
    const left = doorsOnTree();
    check(left === '', left);
  },

  // An Origin other than the one allowed is refused before any door starts; the allowed one calls.
  async origin() {
    const relay = await startRelay('2-3', ['--origin', 'https://board.example']);
    const attempt = (origin) =>
      new Promise((resolve) => {
        const ws = new WebSocket(relay.url.replace('http:', 'ws:') + 'call', { origin });
        ws.on('unexpected-response', (req, res) => resolve(res.statusCode));
        ws.on('open', () => resolve(ws));
        ws.on('error', (e) => resolve(e.message));
      });
    const refused = await attempt('https://evil.example');
    check(refused === 403, `a foreign origin got ${refused}`);
    check(doors(relay).length === 0, 'a door was started for a foreign origin');
    const ws = await attempt('https://board.example');
    check(ws instanceof WebSocket, `the allowed origin got ${ws}`);
    await until('a door for the allowed origin', () => doors(relay).length === 1);
    ws.close();
    await noDoors(relay, 'the door ended after the socket closed');
    relay.kill('SIGTERM');
    await relay.exited;
  },

  // A left click on a button's title moves the bar there, a right click chooses.
  async click() {
    const relay = await startRelay('2-3');
    const page = await openPage(relay);
    await shows(page, 'menu');
    const box = await page.$eval('.xterm-screen', (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width / 80, h: r.height / 25 };
    });
    const [col, row] = setup.clickCell;
    const at = { x: box.x + (col - 0.5) * box.w, y: box.y + (row - 0.5) * box.h };
    await page.mouse.click(at.x, at.y);
    await shows(page, 'down');
    await page.mouse.click(at.x, at.y, { button: 'right' });
    await shownStatus(page, 'The call has ended.');
    await noDoors(relay, 'the door ended');
    const doit = path.join(setup.tree, setup.doitFile);
    check(fs.existsSync(doit) && fs.readFileSync(doit, 'latin1') === setup.doit, `${setup.doitFile} is not the clicked button's hand-off`);
    relay.kill('SIGTERM');
    await relay.exited;
  },
};

// Door processes still alive on the test's tree (their working directory is its door directory).
function doorsOnTree() {
  const left = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/cwd`) === setup.doorDir && fs.readlinkSync(`/proc/${pid}/exe`) === setup.glimbar)
        left.push(pid);
    } catch (e) {}
  }
  return left.length ? `doors left running: ${left.join(' ')}` : '';
}

(async () => {
  let code = 0;
  try {
    if (!cases[caseName]) throw new Failure(`no case ${caseName}`);
    await cases[caseName]();
    console.log(`${caseName}: ok`);
  } catch (e) {
    console.log(`${caseName}: ${e instanceof Failure ? e.message : e.stack}`);
    for (const r of relays) console.log(`the relay's messages:\n${r.stderrText}`);
    code = 1;
  } finally {
    for (const r of relays) if (r.exitCode === null) r.kill('SIGKILL');
    if (browser) await browser.close().catch(() => {});
  }
  process.exit(code);
})();
