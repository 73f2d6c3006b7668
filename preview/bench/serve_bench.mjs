// The live page's server under load, and the page's feedback in a real
// browser: a benchmark, not a test (scripts/bench-serve runs it). Prints
// one line per figure.
//   GLINTWORK_PREVIEW   the glintwork-preview program (default: build/default)
//   GLINTWORK_CHROMIUM  the browser (default: /usr/bin/chromium)
//   GLINTWORK_PREVIEW_TESTS  the preview's test program, for the soak (default: build/default)
//   BENCH_ONLY          a comma-separated list of sections to run
//                       (slow,queue,flood,unread,cancel,hog,soak,page)
//   GLINTWORK_SERVER_SOAK_STEPS, GLINTWORK_SERVER_SOAK_SEED  the soak's length (default 1000) and seed
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// puppeteer-core as the browser test installs it (scripts/install-deps browser).
const require = createRequire(path.resolve(here, '../tests/browser/package.json'));
const puppeteer = require('puppeteer-core');
const program = process.env.GLINTWORK_PREVIEW || path.resolve(here, '../../build/default/bin/glintwork-preview');
const chromium = process.env.GLINTWORK_CHROMIUM || '/usr/bin/chromium';
const only = process.env.BENCH_ONLY ? process.env.BENCH_ONLY.split(',') : null;
const form = 'application/x-www-form-urlencoded';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;  // ms

function startServer(extra = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(program, ['--serve', '--port', '0', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ proc, port: Number(m[1]), exited: new Promise((done) => proc.on('exit', () => done(now()))) });
    });
    proc.stderr.resume();
    proc.on('error', reject);
  });
}

// One request on a connection of its own: its status, body and time.
function request(port, method, target, body, timeout = 300000) {
  return new Promise((resolve) => {
    const start = now();
    const req = http.request({ host: '127.0.0.1', port, method, path: target, agent: false, timeout,
      headers: body === undefined ? {} : { 'Content-Type': form, 'Content-Length': Buffer.byteLength(body) } },
    (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString(), ms: now() - start }));
    });
    req.on('error', (error) => resolve({ status: 0, body: String(error), ms: now() - start }));
    req.on('timeout', () => req.destroy(new Error('timeout')));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

async function statusOf(port) {
  const r = await request(port, 'GET', '/api/status');
  return r.status === 200 ? JSON.parse(r.body) : null;
}

async function until(predicate, limit = 30000) {
  const start = now();
  while (now() - start < limit) {
    if (await predicate()) return true;
    await sleep(5);
  }
  return false;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fmt = (ms) => ms.toFixed(1) + ' ms';

// The page's cheap requests, one after another: median and worst.
async function pageRequests(port, rounds = 10) {
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    for (const target of ['/', '/api/parameters', '/api/status']) {
      const r = await request(port, 'GET', target, undefined, 10000);
      times.push(r.status === 200 ? r.ms : Infinity);
    }
  }
  return `median ${fmt(median(times))}, worst ${fmt(Math.max(...times))} (${times.length} requests)`;
}

async function stopTime(server) {
  const start = now();
  server.proc.kill('SIGINT');
  return (await server.exited) - start;
}

function rssMiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) / 1024;
}

async function slowClients() {
  const server = await startServer();
  const head = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nX-Slow: `;
  const sockets = [];
  for (let i = 0; i < 200; ++i) {
    const s = net.connect(server.port, '127.0.0.1');
    s.on('error', () => {});
    let sent = 0;
    s.timer = setInterval(() => { s.write(sent < head.length ? head[sent] : 'a'); sent++; }, 1000);
    sockets.push(s);
  }
  await sleep(3000);
  console.log(`200 clients sending a byte a second: the page's requests ${await pageRequests(server.port)}`);
  console.log(`200 clients sending a byte a second: SIGINT to exit ${fmt(await stopTime(server))}`);
  for (const s of sockets) { clearInterval(s.timer); s.destroy(); }
}

async function queuedRenders() {
  const server = await startServer();
  const endless = 'width=1024&height=1024&spp=64&spread=30&samples=64';
  const answers = [];
  for (let i = 0; i < 1000; ++i) answers.push(request(server.port, 'POST', '/api/render', `${endless}&session=q${i}`));
  await sleep(1000);
  console.log(`1,000 renders sent at once: the page's requests ${await pageRequests(server.port)}`);
  console.log(`1,000 renders sent at once: SIGINT to exit ${fmt(await stopTime(server))}`);
  const counts = {};
  for (const a of await Promise.all(answers)) {
    const key = a.status ? `${a.status} ${a.body.trim().split(':')[0]}` : 'no answer (' + a.body + ')';
    counts[key] = (counts[key] || 0) + 1;
  }
  console.log(`1,000 renders sent at once: answers ${JSON.stringify(counts)}`);
}

async function headerFlood() {
  const server = await startServer();
  await request(server.port, 'GET', '/');
  const before = rssMiB(server.proc.pid);
  const chunk = Buffer.from('a: bb\r\n'.repeat(9362));  // 64 KiB of header lines
  const floods = [];
  for (let i = 0; i < 8; ++i) {
    floods.push(new Promise((resolve) => {
      const s = net.connect(server.port, '127.0.0.1');
      let reply = '', sent = 0, done = false;
      const finish = () => { if (!done) { done = true; s.destroy(); resolve(reply.split('\r\n')[0]); } };
      s.on('data', (d) => { reply += d; if (reply.includes('\r\n')) finish(); });
      s.on('error', finish);
      s.on('close', finish);
      s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n`);
      const more = () => { while (!done && sent < 1000000 * 7 && s.write(chunk)) sent += chunk.length; };
      s.on('drain', more);
      more();
    }));
  }
  const replies = await Promise.all(floods);
  const after = rssMiB(server.proc.pid);
  console.log(`8 floods of a million header lines: ${[...new Set(replies)].join(', ')}; server memory ` +
              `${before.toFixed(1)} -> ${after.toFixed(1)} MiB (+${(after - before).toFixed(1)})`);
  await stopTime(server);
}

// Clients that ask for large renders and never read the answers: the
// server's memory while they hold them (the answers being sent are bounded
// together) and the page's requests meanwhile.
async function unreadAnswers() {
  const server = await startServer();
  const body = 'width=2048&height=2048&spp=1&format=hdr&spread=60&samples=1';
  const ask = `POST /api/render HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Type: ${form}\r\n` +
              `Content-Length: ${body.length}\r\n\r\n${body}`;
  const sockets = [];
  let peak = rssMiB(server.proc.pid);
  for (let i = 0; i < 250; ++i) {
    const s = net.connect(server.port, '127.0.0.1');
    s.on('error', () => {});
    s.on('connect', () => { s.write(ask); s.pause(); });
    sockets.push(s);
    await sleep(120);  // within what the render queue takes
    peak = Math.max(peak, rssMiB(server.proc.pid));
  }
  console.log(`250 clients not reading 2048x2048 .hdr answers: server memory at most ${peak.toFixed(1)} MiB; ` +
              `the page's requests ${await pageRequests(server.port)}`);
  for (const s of sockets) s.destroy();
  await stopTime(server);
}

// From the cancel to the render's end, at sizes and sample counts that
// take seconds to minutes (within the ray limit).
async function cancellation() {
  const looks = [
    ['16x16, spp 512, samples 1024', 'width=16&height=16&spp=512&spread=30&samples=1024'],
    ['2048x2048, spp 16, samples 16', 'width=2048&height=2048&spp=16&spread=30&samples=16'],
    ['480x360, spp 256, samples 256, depth 8', 'width=480&height=360&spp=256&spread=30&samples=256&max-depth=8'],
  ];
  for (const [name, look] of looks) {
    const server = await startServer();
    const running = () => until(async () => (await statusOf(server.port))?.renders === 1);
    // A newer render from the same page.
    let old = request(server.port, 'POST', '/api/render', `${look}&session=c`);
    await running();
    await sleep(300);
    let start = now();
    request(server.port, 'POST', '/api/render', 'width=8&height=6&spp=1&session=c');
    const replaced = await old;
    const newer = replaced.status === 409 ? now() - start : NaN;
    await until(async () => (await statusOf(server.port))?.renders === 0);
    // The client leaving.
    const req = http.request({ host: '127.0.0.1', port: server.port, method: 'POST', path: '/api/render', agent: false,
      headers: { 'Content-Type': form, 'Content-Length': look.length } });
    req.on('error', () => {});
    req.end(look);
    await running();
    await sleep(300);
    start = now();
    req.destroy();
    await until(async () => (await statusOf(server.port))?.renders === 0);
    const gone = now() - start;
    // The server stopping.
    old = request(server.port, 'POST', '/api/render', look);
    await running();
    await sleep(300);
    start = now();
    server.proc.kill('SIGINT');
    const stopped = await old;
    const answered = now() - start;
    const exited = (await server.exited) - start;
    console.log(`cancel at ${name}: newer render ${fmt(newer)}, client gone ${fmt(gone)} (seen through ` +
                `/api/status), stop answered ${stopped.status} in ${fmt(answered)}, exit ${fmt(exited)}`);
  }
}

// A second client rendering back to back, as another page would: final
// renders at the page's default, each of another look.
function backgroundRenders(port) {
  let stopped = false, answered = 0;
  const loop = (async () => {
    for (let i = 0; !stopped; ++i) {
      const r = await request(port, 'POST', '/api/render',
        `width=480&height=360&spp=8&spread=${10 + (i % 20)}&session=second-client`);
      if (r.status === 200) ++answered;
    }
  })();
  const start = now();
  return { async stop() { stopped = true; await loop; return answered / ((now() - start) / 1000); } };
}

const load = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');

// A change in the page to its first image and to its final one, as the
// page shows them; then a slider dragged for three seconds, a change every
// 15 ms, and the time between the images it shows.
async function pageTimings(page, what) {
  const size = await page.evaluate(() => {
    const img = document.getElementById('render');
    return `${img.naturalWidth}x${img.naturalHeight}, ${document.getElementById('s-spp').value} spp`;
  });
  const first = [], final = [];
  for (let i = 0; i < 20; ++i) {
    const t = await page.evaluate(async (value) => {
      const img = document.getElementById('render');
      const slider = document.querySelector('.control[data-name="spread"] input[type=range]');
      const times = {};
      const start = performance.now();
      const done = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          const want = location.search.replace(/^\?/, '');
          if (img.dataset.look !== want) return;
          if (!times.first) times.first = performance.now() - start;
          if (img.dataset.state === 'final') {
            times.final = performance.now() - start;
            observer.disconnect();
            resolve(times);
          }
        });
        observer.observe(img, { attributes: true, attributeFilter: ['data-state', 'data-look'] });
      });
      slider.value = String(value);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      return done;
    }, 10 + (i % 7) * 3);
    first.push(t.first);
    final.push(t.final);
  }
  console.log(`the page at ${size}, ${what}, spread changed: first image median ${fmt(median(first))} ` +
              `(worst ${fmt(Math.max(...first))}), final image median ${fmt(median(final))} ` +
              `(worst ${fmt(Math.max(...final))}), ${first.length} changes`);
  const gaps = await page.evaluate(async () => {
    const img = document.getElementById('render');
    const slider = document.querySelector('.control[data-name="spread"] input[type=range]');
    const shown = [];
    const observer = new MutationObserver(() => shown.push(performance.now()));
    observer.observe(img, { attributes: true, attributeFilter: ['data-look'] });
    const start = performance.now();
    for (let i = 0; performance.now() - start < 3000; ++i) {
      slider.value = String(5 + (i % 40));
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => setTimeout(resolve, 15));
    }
    observer.disconnect();
    const times = [start, ...shown.filter((t) => t < start + 3000)];
    return times.slice(1).map((t, i) => t - times[i]);
  });
  const over = gaps.filter((g) => g > 100).length;
  console.log(`the page at ${size}, ${what}, spread dragged for 3 s: ${gaps.length} images, median gap ` +
              `${fmt(median(gaps))}, longest ${fmt(Math.max(...gaps))}, ${over} gap${over === 1 ? '' : 's'} over 100 ms`);
  await page.waitForFunction(() => document.getElementById('render').dataset.state === 'final');
}

async function pageFeedback() {
  const server = await startServer();
  const browser = await puppeteer.launch({ executablePath: chromium, headless: 'new',
    args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    // The size asked for, not the one the window would choose.
    await page.goto(`http://127.0.0.1:${server.port}/?width=480&height=360&spp=8`);
    await page.waitForFunction(() => document.getElementById('render').dataset.state === 'final');
    console.log(`load average before: ${load()}`);
    await pageTimings(page, 'alone');
    console.log(`load average: ${load()}`);
    const second = backgroundRenders(server.port);
    await sleep(500);
    await pageTimings(page, 'while a second client renders');
    // The size the page chooses for this window.
    await page.goto(`http://127.0.0.1:${server.port}/`);
    await page.waitForFunction(() => document.getElementById('render').dataset.state === 'final');
    await pageTimings(page, 'the window\'s default size, while a second client renders');
    const rate = await second.stop();
    console.log(`the second client: ${rate.toFixed(1)} renders a second meanwhile; load average: ${load()}`);
  } finally {
    await browser.close();
    await stopTime(server);
  }
}

// One client holding every connection with a GET on each every 9 s, and
// a second client asking for the page every 250 ms meanwhile.
async function connectionHog() {
  const server = await startServer();
  const agent = new http.Agent({ keepAlive: true, maxSockets: 256 });
  const hogGet = () => new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port: server.port, path: '/api/status', agent }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', () => resolve(0));
  });
  const round = async () => (await Promise.all(Array.from({ length: 256 }, hogGet))).filter((s) => s === 200).length;
  const held = await round();
  const times = [], statuses = {};
  const start = now();
  let again = null;
  while (now() - start < 20000) {
    if (!again && now() - start > 9000) again = round();
    const r = await request(server.port, 'GET', '/', undefined, 10000);
    statuses[r.status] = (statuses[r.status] || 0) + 1;
    if (r.status === 200) times.push(r.ms);
    await sleep(250);
  }
  const heldAgain = await again;
  agent.destroy();
  console.log(`a client holding all 256 connections (${held} answered, ${heldAgain} again at 9 s), a second asking ` +
              `for / every 250 ms for 20 s: answers ${JSON.stringify(statuses)}, median ${fmt(median(times))}, ` +
              `worst ${fmt(Math.max(...times))}`);
  await stopTime(server);
}

// The server's randomized test run longer (preview/tests/server_soak_test.cpp):
// random clients on the server in the test's own process.
async function randomClientSoak() {
  const tests = process.env.GLINTWORK_PREVIEW_TESTS || path.resolve(here, '../../build/default/bin/preview_tests');
  const env = { ...process.env, GLINTWORK_SERVER_SOAK_STEPS: process.env.GLINTWORK_SERVER_SOAK_STEPS || '1000' };
  const run = spawn(tests, ['--gtest_filter=ServerSoak.*'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  run.stdout.on('data', (chunk) => { out += chunk; });
  const status = await new Promise((resolve) => run.on('exit', resolve));
  for (const line of out.split('\n')) if (line.startsWith('server soak:')) console.log(`random-client ${line.slice(7)}`);
  if (status !== 0) console.log(`random-client soak: FAILED (exit ${status})\n${out}`);
}

const sections = { slow: slowClients, queue: queuedRenders, flood: headerFlood, unread: unreadAnswers,
  cancel: cancellation, hog: connectionHog, soak: randomClientSoak, page: pageFeedback };
console.log(`glintwork-preview --serve on ${os.cpus().length} cores, load average ${load()}`);
for (const [name, run] of Object.entries(sections)) if (!only || only.includes(name)) await run();
