// The served folder and its server, without a browser: scripts/web-dist on a
// small stage (names, references, the worker's list, compressed copies, the
// same bytes twice, a foreign folder left alone), and scripts/serve-web on a
// small folder (which coding for which Accept-Encoding, the caching headers,
// revalidation, nothing served from outside the folder, whole log lines from
// responses sent at once, and idle connections that neither hold a thread each
// nor keep a new visitor waiting).
//
//   node tests/web/host.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { brotliCompressSync, brotliDecompressSync, gunzipSync, gzipSync } from 'node:zlib';
import { PYTHON, repo, sleep, startServer, stopServer, within } from './support.mjs';

const HASHED = /\.([0-9a-f]{10})\.[A-Za-z0-9]+$/;

function filesUnder(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) found.push(relative(dir, join(entry.parentPath ?? entry.path, entry.name)));
  }
  return found.sort();
}

function webDist(stage, out, ...flags) {
  return execFileSync(PYTHON, [join(repo, 'scripts', 'web-dist'), ...flags, stage, out], { encoding: 'utf8', stdio: 'pipe' });
}

describe('web-dist', () => {
  let work;
  let stage;
  before(() => {
    work = mkdtempSync(join(tmpdir(), 'tellavo-dist-'));
    stage = join(work, 'stage');
    const source = join(repo, 'app', 'web');
    mkdirSync(join(stage, 'fonts'), { recursive: true });
    // The page's own files, as the build copies them.
    for (const name of readdirSync(source).filter((file) => file !== 'pre.js' && statSync(join(source, file)).isFile())) {
      writeFileSync(join(stage, name), readFileSync(join(source, name)));
    }
    writeFileSync(join(stage, 'tellavo.js'), 'var Module; /* the game */\n'.repeat(200));
    writeFileSync(join(stage, 'tellavo.wasm'), Buffer.concat([Buffer.from('\0asm\x01\0\0\0', 'latin1'), Buffer.alloc(4000, 7)]));
    for (const face of ['Regular', 'Bold']) writeFileSync(join(stage, 'fonts', `NotoSansCJKkr-Text-${face}.woff`), `wOFF ${face}`);
    writeFileSync(join(stage, 'fonts', 'OFL.txt'), 'SIL Open Font License\n');
    writeFileSync(join(stage, 'RESEARCH_BASIS.md'), '# Research basis\n');
    for (const size of [192, 512]) writeFileSync(join(stage, `icon-${size}.png`), `\x89PNG ${size}`);
    writeFileSync(join(stage, 'icon-maskable-512.png'), '\x89PNG maskable');
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  test('names every file by its content, and every name the page uses is there', () => {
    const out = join(work, 'out');
    webDist(stage, out);
    const served = filesUnder(out).filter((name) => !/\.(br|gz)$/.test(name));
    for (const name of served) {
      const hash = HASHED.exec(name)?.[1];
      if (!hash) {
        assert.ok(['index.html', 'sw.js', 'fonts/OFL.txt', 'RESEARCH_BASIS.md'].includes(name), `${name} carries no hash`);
        continue;
      }
      const digest = createHash('sha256').update(readFileSync(join(out, name))).digest('hex').slice(0, 10);
      assert.equal(hash, digest, `${name} is named after its content`);
    }

    const page = readFileSync(join(out, 'index.html'), 'utf8');
    // The start screen's sheet is in the page itself, allowed by its hash alone.
    const css = /<style>([\s\S]*?)<\/style>/.exec(page)?.[1];
    assert.ok(css, 'page.css inside index.html');
    assert.ok(!served.some((name) => /^page\.\w+\.css$/.test(name)), 'no page.css beside it');
    const policy = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(page)[1];
    const styleHash = createHash('sha256').update(css, 'utf8').digest('base64');
    assert.ok(policy.includes(`style-src 'self' 'sha256-${styleHash}'`), `the policy allows the sheet: ${policy}`);
    const manifestName = served.find((name) => name.endsWith('.webmanifest'));
    const manifest = JSON.parse(readFileSync(join(out, manifestName), 'utf8'));
    const named = [
      ...[...page.matchAll(/(?:href|src)="([^"#]+)"/g)].map((m) => m[1]),
      ...[...css.matchAll(/url\("([^"]+)"\)/g)].map((m) => m[1]),
      ...manifest.icons.map((icon) => icon.src),
    ];
    assert.ok(named.length >= 10, `references found: ${named}`);
    for (const name of named) assert.ok(served.includes(name), `${name} is named but not served`);
    assert.ok(named.includes(manifestName));

    const build = JSON.parse(/<meta name="tellavo-build" content="([^"]+)">/.exec(page)[1].replaceAll('&quot;', '"'));
    assert.deepEqual(Object.keys(build.files).sort(), ['tellavo.js', 'tellavo.wasm']);
    assert.equal(build.files['tellavo.wasm'].bytes, 4008);
    assert.ok(served.includes(build.files['tellavo.js'].url));

    const worker = readFileSync(join(out, 'sw.js'), 'utf8');
    assert.equal(JSON.parse(/^const VERSION = (.*);$/m.exec(worker)[1]), build.version);
    const kept = JSON.parse(/^const FILES = ([\s\S]*?);$/m.exec(worker)[1]);
    assert.deepEqual(kept, served.filter((name) => name !== 'sw.js'), 'the worker keeps every served file but itself');

    assert.equal(manifest.theme_color, '#526a9e');
    assert.match(page, /<meta name="theme-color" content="#526a9e">/);
  });

  test('beside each text file its brotli and gzip copies, the same bytes when unpacked', () => {
    const out = join(work, 'packed');
    webDist(stage, out);
    const all = filesUnder(out);
    for (const name of all.filter((n) => /\.(html|js|css|wasm|webmanifest)$/.test(n))) {
      const original = readFileSync(join(out, name));
      assert.deepEqual(brotliDecompressSync(readFileSync(join(out, `${name}.br`))), original, `${name}.br`);
      assert.deepEqual(gunzipSync(readFileSync(join(out, `${name}.gz`))), original, `${name}.gz`);
    }
    assert.ok(!all.some((name) => /\.png\.(br|gz)$/.test(name)), 'no copies of what is compressed already');
  });

  test('the same stage gives the same bytes', () => {
    const out = join(work, 'twice');
    webDist(stage, out);
    const first = Object.fromEntries(filesUnder(out).map((name) => [name, readFileSync(join(out, name))]));
    webDist(stage, out);
    const second = Object.fromEntries(filesUnder(out).map((name) => [name, readFileSync(join(out, name))]));
    assert.deepEqual(second, first);
  });

  // A change to any one file is a new version, and a new build replaces the old whole.
  for (const changed of ['page.css', 'index.html', 'sw.js', 'tellavo.wasm']) {
    test(`a change to ${changed} is a new version`, () => {
      const out = join(work, `change-${changed}`);
      webDist(stage, out);
      const before = filesUnder(out);
      const worker = readFileSync(join(out, 'sw.js'), 'utf8');
      const nextStage = join(work, `stage-${changed}`);
      cpSync(stage, nextStage, { recursive: true });
      writeFileSync(join(nextStage, changed), Buffer.concat([readFileSync(join(stage, changed)), Buffer.from('\n')]));
      webDist(nextStage, out);
      const version = (text) => /^const VERSION = (.*);$/m.exec(text)[1];
      assert.notEqual(version(readFileSync(join(out, 'sw.js'), 'utf8')), version(worker));
      const [stem, ext] = changed.split('.');
      const hashedBefore = before.filter((name) => new RegExp(`^${stem}\\.[0-9a-f]{10}\\.${ext}$`).test(name));
      for (const name of hashedBefore) assert.ok(!filesUnder(out).includes(name), `${name} of the old version is gone`);
      assert.deepEqual(readdirSync(work).filter((name) => name.startsWith('.')), [], 'no half-written folders left');
    });
  }

  test('a folder holding other files is refused and left as it was', () => {
    const mine = join(work, 'mine');
    mkdirSync(mine);
    writeFileSync(join(mine, 'letter.txt'), 'keep me');
    assert.throws(() => webDist(stage, mine), (error) => /holds other files/.test(error.stderr));
    assert.deepEqual(filesUnder(mine), ['letter.txt']);
  });
});

// --- serve-web --------------------------------------------------------------

// `agent` as node:http takes it: false for a connection of the request's own.
function get(base, path, headers = {}, method = 'GET', agent = undefined) {
  return new Promise((resolve, reject) => {
    const url = new URL(base);
    const req = request({ host: url.hostname, port: url.port, path, method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('serve-web', () => {
  let work;
  let server;
  let base;
  const script = Buffer.from('console.log("the game");\n'.repeat(100));
  const page = '<!doctype html><title>page</title>';
  const SCRIPT = '/tellavo.0123456789.js';

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'tellavo-serve-'));
    const root = join(work, 'root');
    mkdirSync(join(root, 'empty'), { recursive: true });
    writeFileSync(join(root, 'index.html'), page);
    writeFileSync(join(root, SCRIPT.slice(1)), script);
    writeFileSync(join(root, `${SCRIPT.slice(1)}.br`), brotliCompressSync(script));
    writeFileSync(join(root, `${SCRIPT.slice(1)}.gz`), gzipSync(script));
    writeFileSync(join(root, 'icon.0123456789.png'), 'not really a png');
    writeFileSync(join(work, 'secret.txt'), 'outside the folder');
    symlinkSync(join(work, 'secret.txt'), join(root, 'link.txt'));
    server = spawn(PYTHON, [join(repo, 'scripts', 'serve-web'), root, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    base = await within(10_000, 'serve-web to listen', new Promise((resolve, reject) => {
      let text = '';
      server.stdout.on('data', (chunk) => {
        text += chunk;
        const match = /Tellavo is served at (\S+)/.exec(text);
        if (match) resolve(match[1]);
      });
      server.on('exit', (code) => reject(new Error(`serve-web exited (${code})`)));
    }));
  });
  after(() => {
    server?.kill('SIGTERM');
    rmSync(work, { recursive: true, force: true });
  });

  // [Accept-Encoding, coding sent]
  const codings = [
    ['gzip, deflate, br', 'br'],
    ['br', 'br'],
    ['gzip', 'gzip'],
    ['br;q=0, gzip', 'gzip'],
    ['gzip;q=1.0, br;q=0.5', 'gzip'],
    ['*', 'br'],
    ['deflate', undefined],
    ['identity', undefined],
    [undefined, undefined],
  ];
  for (const [accept, coding] of codings) {
    test(`Accept-Encoding ${accept ?? '(none)'} gets ${coding ?? 'the file itself'}`, async () => {
      const response = await get(base, SCRIPT, accept === undefined ? {} : { 'Accept-Encoding': accept });
      assert.equal(response.status, 200);
      assert.equal(response.headers['content-encoding'], coding);
      assert.equal(response.headers.vary, 'Accept-Encoding');
      assert.equal(response.headers['content-type'], 'text/javascript; charset=utf-8');
      const unpack = { br: brotliDecompressSync, gzip: gunzipSync }[coding] ?? ((body) => body);
      assert.deepEqual(unpack(response.body), script);
      assert.equal(Number(response.headers['content-length']), response.body.length);
    });
  }

  test('hashed names are kept for a year, the page is asked about every time', async () => {
    const cases = [
      [SCRIPT, 'public, max-age=31536000, immutable'],
      ['/icon.0123456789.png', 'public, max-age=31536000, immutable'],
      ['/', 'no-cache'],
      ['/index.html', 'no-cache'],
    ];
    for (const [path, cacheControl] of cases) {
      const response = await get(base, path, { 'Accept-Encoding': 'br' });
      assert.equal(response.status, 200, path);
      assert.equal(response.headers['cache-control'], cacheControl, path);
    }
    const png = await get(base, '/icon.0123456789.png', { 'Accept-Encoding': 'br' });
    assert.equal(png.headers.vary, undefined, 'nothing varies for a file with no compressed copy');
    assert.equal(png.headers['content-encoding'], undefined);
  });

  test('a page asked about again is answered 304 without a body, per coding', async () => {
    const first = await get(base, SCRIPT, { 'Accept-Encoding': 'br' });
    const again = await get(base, SCRIPT, { 'Accept-Encoding': 'br', 'If-None-Match': first.headers.etag });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    const other = await get(base, SCRIPT, { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag });
    assert.equal(other.status, 200, 'the gzip copy is another representation');
    const head = await get(base, SCRIPT, { 'Accept-Encoding': 'gzip' }, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.equal(head.headers['content-encoding'], 'gzip');
  });

  test('nothing outside the folder is served, and no folder is listed', async () => {
    for (const path of ['/../secret.txt', '/%2e%2e/secret.txt', '/..%2fsecret.txt', '/empty/../../secret.txt',
      '/link.txt', '/secret.txt', '/empty/', '/nothing.js', '/%00']) {
      const response = await get(base, path);
      assert.equal(response.status, 404, path);
      assert.doesNotMatch(response.body.toString(), /outside the folder|empty/, path);
    }
    const redirect = await get(base, '/empty');
    assert.equal(redirect.status, 301);
    assert.equal(redirect.headers.location, '/empty/');
  });

  test('responses sent at once are logged one whole line each', async () => {
    const logged = await startServer({ dir: join(work, 'root'), log: true });
    try {
      const paths = Array.from({ length: 120 }, (_, i) => (i % 3 ? SCRIPT : '/index.html'));
      await Promise.all(paths.map((path) => get(logged.url, path, { 'Accept-Encoding': 'br' }, 'GET', false)));
      await within(10_000, 'a log line for every response', (async () => {
        while (logged.sent.length < paths.length) await sleep(20);
      })());
      const brotli = brotliCompressSync(script).length;
      const expected = paths.map((path) => (path === SCRIPT ? `GET ${SCRIPT} 200 br ${brotli}` : `GET /index.html 200 - ${page.length}`));
      const seen = logged.sent.map(({ method, path, status, coding, bytes }) => `${method} ${path} ${status} ${coding} ${bytes}`);
      assert.deepEqual(seen.sort(), expected.sort());
    } finally {
      await stopServer(logged.server);
    }
  });

  test('beside 400 idle connections a new request is answered within a second', { timeout: 60_000 }, async () => {
    const IDLE = 400;
    const keepAlive = new Agent({ keepAlive: true, maxSockets: Infinity, maxFreeSockets: Infinity });
    try {
      await within(20_000, `${IDLE} connections to be answered`,
        Promise.all(Array.from({ length: IDLE }, () => get(base, '/index.html', {}, 'GET', keepAlive))));
      const idle = Object.values(keepAlive.freeSockets).flat();
      assert.equal(idle.length, IDLE, 'every connection is kept open for its next request');
      const closed = Promise.all(idle.map((socket) => new Promise((resolve) => socket.once('close', resolve))));

      const started = performance.now();
      const fresh = await get(base, '/index.html', {}, 'GET', false);
      const took = performance.now() - started;
      assert.equal(fresh.status, 200);
      assert.ok(took < 1000, `a new request was answered in ${Math.round(took)} ms`);

      const threads = Number(/^Threads:\s+(\d+)$/m.exec(readFileSync(`/proc/${server.pid}/status`, 'utf8'))[1]);
      assert.ok(threads <= 1 + 64, `${threads} threads for ${IDLE} idle connections`);
      // A few seconds idle, and the server lets them go.
      await within(20_000, 'the server to close the idle connections', closed);
    } finally {
      keepAlive.destroy();
    }
  });
});
