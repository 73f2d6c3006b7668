// The live preview page in a real browser: Debian's chromium, headless,
// driven by puppeteer-core. It talks only to the server it starts on
// 127.0.0.1.
//   GLINTWORK_PREVIEW   the glintwork-preview program (default: build/default)
//   GLINTWORK_SCREENSHOT  also save a screenshot of the page there
//   GLINTWORK_LAYOUT_SCREENSHOTS  a folder (docs/) for the page at a phone's and
//                         a laptop's size, page-390x844.png and page-1280x800.png,
//                         and the phone's downloads and Export menu,
//                         page-390x844-export.png
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const program = process.env.GLINTWORK_PREVIEW ||
  path.resolve(here, '../../../build/default/bin/glintwork-preview');
const chromium = process.env.GLINTWORK_CHROMIUM || '/usr/bin/chromium';
// The model generator built beside the program.
const knob = path.join(path.dirname(program), 'glintwork-knob');

let server, browser, page, base, dir;

// A small equirectangular map, flat RGBE pixels: warm above, blue below.
function writeEnvironment(file) {
  const width = 32, height = 16;
  const header = Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`, 'ascii');
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      const warm = y < height / 2;
      pixels.set(warm ? [240, 120 + 4 * x, 40, 129] : [30, 60, 200, 128], i);
    }
  }
  fs.writeFileSync(file, Buffer.concat([header, pixels]));
}

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(program, ['--serve', '--port', '0', '--env-dir', dir, '--mesh-dir', path.join(dir, 'models')],
                   { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /serving (http:\/\/127\.0\.0\.1:\d+)\//.exec(out);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error('server exited with ' + code + ': ' + out)));
  });
}

// Waits until the image shows the look that the address holds.
// 2,000 copies of one triangle, each point moved by up to 1e-6 (from a
// fixed seed): triangles over one another, which the preview names.
function writeStack(file) {
  let state = 27;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state / 2147483648 - 1) * 1e-6;
  };
  const count = 2000;
  const lines = ['ply', 'format ascii 1.0', `element vertex ${3 * count}`, 'property float x', 'property float y',
    'property float z', `element face ${count}`, 'property list uchar int vertex_indices', 'end_header'];
  for (let t = 0; t < count; ++t) {
    for (const [x, y] of [[0, 0], [1, 0], [0, 1]]) lines.push([x + next(), y + next(), next()].map((v) => v.toFixed(9)).join(' '));
  }
  for (let t = 0; t < count; ++t) lines.push(`3 ${3 * t} ${3 * t + 1} ${3 * t + 2}`);
  fs.writeFileSync(file, lines.join('\n') + '\n');
}

async function waitForFinal() {
  await page.waitForFunction(() => {
    const img = document.getElementById('render');
    const want = location.search.replace(/^\?/, '');
    return img.dataset.state === 'final' && img.dataset.look === want && img.complete;
  }, { timeout: 60000 });
}

// Mean absolute Laplacian of the luminance inside the ball: how much fine
// detail (sharp reflections, sampling noise) the ball shows.
async function ballDetail() {
  return page.evaluate(() => {
    const img = document.getElementById('render');
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const w = canvas.width, h = canvas.height;
    const data = context.getImageData(0, 0, w, h).data;
    const lum = (x, y) => {
      const i = 4 * (y * w + x);
      return 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
    };
    // Well inside the ball as the fixed camera sees it at 4:3.
    const x0 = Math.round(0.38 * w), x1 = Math.round(0.62 * w);
    const y0 = Math.round(0.36 * h), y1 = Math.round(0.70 * h);
    let sum = 0, n = 0;
    for (let y = y0; y < y1; ++y) {
      for (let x = x0; x < x1; ++x) {
        sum += Math.abs(4 * lum(x, y) - lum(x - 1, y) - lum(x + 1, y) - lum(x, y - 1) - lum(x, y + 1));
        ++n;
      }
    }
    return sum / n;
  });
}

async function imageBytes(selector) {
  const base64 = await page.evaluate(async (s) => {
    const blob = await (await fetch(document.querySelector(s).src)).blob();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, selector);
  return Buffer.from(base64, 'base64');
}

// A picture of the page for docs/, in 256 colours (pngquant), which keeps
// it a third of chromium's size and looks the same.
async function savePicture(shown, file) {
  const png = await shown.screenshot();
  let small = png;
  try {
    small = execFileSync('pngquant', ['--quality=80-100', '--speed', '1', '--strip', '-'], { input: png });
  } catch (error) {
    console.log(`# ${file}: kept as chromium wrote it (pngquant: ${error.message.split('\n')[0]})`);
  }
  fs.writeFileSync(file, small);
}

async function setNumber(name, value) {
  await page.evaluate((n, v) => {
    const field = document.querySelector(`.control[data-name="${n}"] input[type=number]`);
    field.value = v;
    field.dispatchEvent(new Event('change'));
  }, name, value);
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glintwork-page-'));
  writeEnvironment(path.join(dir, 'sunset.hdr'));
  fs.mkdirSync(path.join(dir, 'models'));
  execFileSync(knob, [path.join(dir, 'models', 'knob.obj'), '48', '12']);
  writeStack(path.join(dir, 'models', 'stack.ply'));
  base = await startServer();
  const args = ['--disable-gpu', '--no-first-run', '--window-size=1400,1000'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  await browser.defaultBrowserContext().overridePermissions(base, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  page.on('pageerror', (error) => { throw error; });
  // The command line's size, not one that follows this window.
  await page.goto(base + '/?width=480&height=360');
  await waitForFinal();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill('SIGINT');
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('one control per parameter, with the declaration ranges', async () => {
  const meta = await page.evaluate(async () => (await fetch('/api/parameters')).json());
  const controls = await page.evaluate(() => [...document.querySelectorAll('#parameter-controls .control')].map((row) => {
    const q = (s) => row.querySelector(s);
    return {
      name: row.dataset.name,
      title: row.title,
      slider: q('input[type=range]') && [Number(q('input[type=range]').min), Number(q('input[type=range]').max)],
      field: q('input[type=number]') && [q('input[type=number]').min, q('input[type=number]').max],
      checkbox: Boolean(q('input[type=checkbox]')),
      colour: Boolean(q('input[type=color]')),
      menu: q('select') && [...q('select').options].map((o) => o.textContent),
      reset: Boolean(q('button.reset')),
    };
  }));
  // The sections in the hosts' rollout order, each with its parameters in
  // the list's order.
  const legends = await page.evaluate(() => [...document.querySelectorAll('#parameter-controls legend')].map((l) => l.textContent));
  assert.deepEqual(legends, meta.groups);
  assert.deepEqual(controls.map((c) => c.name),
    meta.groups.flatMap((g) => meta.parameters.filter((p) => p.group === g).map((p) => p.name)));
  for (const p of meta.parameters) {
    const c = controls.find((x) => x.name === p.name);
    assert.equal(c.title, p.help, p.name);
    assert.ok(c.reset, p.name);
    if (p.type === 'boolean') assert.ok(c.checkbox, p.name);
    else if (p.type === 'color') assert.ok(c.colour, p.name);
    else if (p.choices.length) assert.deepEqual(c.menu, p.choices, p.name);
    else {
      const lo = p.soft_min ?? p.min ?? 0;
      assert.deepEqual(c.slider, [lo, p.soft_max ?? p.max ?? lo + 1], p.name);
      assert.deepEqual(c.field, [p.min === null ? '' : String(p.min), p.max === null ? '' : String(p.max)], p.name);
    }
  }
  // What the table declares, spelled out for a few.
  const spread = meta.parameters.find((p) => p.name === 'spread');
  assert.deepEqual([spread.min, spread.max, spread.soft_max], [0, 180, 45]);
  assert.deepEqual(meta.parameters.find((p) => p.name === 'rotation_units').choices, ['Degrees', 'Half-turns']);
});

test('more spread blurs the ball: its fine detail falls', async () => {
  const sharp = await ballDetail();
  await page.evaluate(() => {
    const slider = document.querySelector('.control[data-name="spread"] input[type=range]');
    slider.value = '30';
    slider.dispatchEvent(new Event('input'));
  });
  await waitForFinal();
  assert.equal(await page.$eval('.control[data-name="spread"] input[type=number]', (e) => e.value), '30');
  const blurred = await ballDetail();
  assert.ok(blurred < 0.6 * sharp, `detail ${sharp} -> ${blurred}`);
});

test('the copied command line renders the same bytes, and the scene block holds what differs', async () => {
  await page.click('.control[data-name="use_fresnel"] input[type=checkbox]');
  await setNumber('ior', '2.2');
  await waitForFinal();
  await page.click('[data-copy="command"]');
  const command = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(command, 'glintwork-preview --spread 30 --use-fresnel on --ior 2.2 -o look.png');
  await page.click('[data-copy="scene-block"]');
  const block = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(block, 'shader "look" "Glintwork" (\n    "spread" 30,\n    "use_fresnel" on,\n    "ior" 2.2\n)');

  const output = path.join(dir, 'look.png');
  const args = command.split(' ').slice(1, -2).concat(['-q', '-o', output]);
  execFileSync(program, args);
  assert.ok((await imageBytes('#render')).equals(fs.readFileSync(output)), 'page image differs from the command line');
});

test('switching the environment renders in it', async () => {
  const envs = await page.$$eval('#s-env option', (o) => o.map((x) => x.value));
  assert.deepEqual(envs, ['', 'sunset.hdr']);
  const before = await imageBytes('#render');
  await page.select('#s-env', 'sunset.hdr');
  await waitForFinal();
  assert.ok(!(await imageBytes('#render')).equals(before));
  const command = await page.$eval('#command', (e) => e.textContent);
  assert.ok(command.includes('--env ' + path.join(dir, 'sunset.hdr')), command);
});

test('choosing a model renders it in place of the ball', async () => {
  const models = await page.$$eval('#s-mesh option', (o) => o.map((x) => x.value));
  assert.deepEqual(models, ['', 'knob.obj', 'stack.ply']);
  const before = await imageBytes('#render');
  await page.select('#s-mesh', 'knob.obj');
  await waitForFinal();
  assert.ok(!(await imageBytes('#render')).equals(before));
  assert.ok((await page.evaluate(() => location.search)).includes('mesh=knob.obj'));
  const command = await page.$eval('#command', (e) => e.textContent);
  assert.ok(command.includes('--mesh ' + path.join(dir, 'models', 'knob.obj')), command);
});

test('a model of triangles over one another gets the notice under the image, and only it', async () => {
  const notice = () => page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));
  await page.select('#s-mesh', 'stack.ply');
  await waitForFinal();
  assert.match(await notice(), /^Notice: 1999 of its triangles lie over one before them .*, and are traced once\.$/);
  await page.select('#s-mesh', 'knob.obj');
  await waitForFinal();
  assert.equal(await notice(), '');
});

test('the Export menu downloads the look as the command line exports it', async () => {
  const downloads = fs.mkdtempSync(path.join(dir, 'downloads-'));
  const client = await page.target().createCDPSession();
  await client.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.$eval('#shader-name', (e) => { e.value = 'chrome look'; });
  // The page's look on the command line, without the model: the export's
  // scene is the ball's.
  const command = await page.$eval('#command', (e) => e.textContent);
  const words = command.split(' ').slice(1, -2);
  const mesh = words.indexOf('--mesh');
  if (mesh >= 0) words.splice(mesh, 2);
  const saved = async (name) => {
    const file = path.join(downloads, name);
    for (let i = 0; i < 200 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
    return fs.readFileSync(file, 'utf8');
  };

  await page.select('#export-format', 'mtlx');
  await page.click('#export');
  const mtlx = await saved('chrome_look.mtlx');
  execFileSync(program, words.concat(['--export', path.join(dir, 'chrome_look.mtlx')]));
  assert.equal(mtlx, fs.readFileSync(path.join(dir, 'chrome_look.mtlx'), 'utf8'));
  assert.match(mtlx, /<surfacematerial name="chrome_look" type="material">/);

  await page.select('#export-format', 'py');
  await page.click('#export');
  const script = await saved('chrome_look.py');
  execFileSync(program, words.concat(['--export', path.join(dir, 'chrome_look.py')]));
  const look = (text) => text.slice(0, text.indexOf('\n}\n') + 3);
  assert.equal(look(script), look(fs.readFileSync(path.join(dir, 'chrome_look.py'), 'utf8')));
  // It carries the environment the command line writes beside the script.
  const carried = /ENVIRONMENT_EXR_BASE64 = "([^"]+)"/.exec(script);
  assert.ok(carried, 'the script carries its environment');
  assert.ok(Buffer.from(carried[1], 'base64').equals(fs.readFileSync(path.join(dir, 'chrome_look-environment.exr'))));
  await page.$eval('#shader-name', (e) => { e.value = 'look'; });
});

test('a sweep shows its contact sheet', async () => {
  await page.select('#sweep-parameter', 'ior');
  await page.$eval('#sweep-values', (e) => { e.value = '1.2,1.8,2.6'; });
  await page.click('#sweep-run');
  await page.waitForFunction(() => ['final', 'error'].includes(document.getElementById('sweep-image').dataset.state), { timeout: 60000 });
  assert.equal(await page.$eval('#sweep-image', (e) => e.dataset.state), 'final');
  const [w, renderWidth] = await page.evaluate(() => [document.getElementById('sweep-image').naturalWidth,
                                                      document.getElementById('render').naturalWidth]);
  assert.ok(w >= 3 * renderWidth, `sheet ${w} wide for tiles ${renderWidth} wide`);

  await page.$eval('#sweep-values', (e) => { e.value = '1.2,0.5'; });
  await page.click('#sweep-run');
  await page.waitForFunction(() => document.getElementById('sweep-image').dataset.state === 'error');
  assert.equal(await page.$eval('#sweep-error', (e) => e.textContent), '--sweep ior: 0.5 is out of range (at least 1)');
});

// The page at a phone's size and a laptop's: no sideways scroll, text that
// wraps between words, the image in view at its aspect while every group
// of controls is used (two at once), targets of 24 CSS px at least, and no
// violation axe-core finds (contrast included, and WCAG 2.2 AA's rules).
// The image's default size follows the window: the largest of the
// server's sizes its box holds, at least the command line's 480 x 360.
const axeSource = fs.readFileSync(path.join(here, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const layouts = [
  { width: 390, height: 844, imageSize: [480, 360] },
  { width: 1280, height: 800, imageSize: [640, 480] },
];
for (const { width, height, imageSize } of layouts) {
  test(`the page works at ${width} x ${height} with the image in view, axe finds nothing`, async () => {
    const sized = await browser.newPage();
    try {
    // axe is injected into the page, which the page's own policy forbids.
    await sized.setBypassCSP(true);
    await sized.setViewport({ width, height });
    await sized.goto(base + '/?spread=12');
    await sized.waitForFunction(() => {
      const img = document.getElementById('render');
      return img.dataset.state === 'final' && img.complete && img.naturalWidth > 0;
    }, { timeout: 60000 });
    const layout = await sized.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      const img = document.getElementById('render');
      return {
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
        scrollHeight: document.documentElement.scrollHeight,
        image: box('render'), frame: box('frame'), controls: box('controls'), outputs: box('outputs'),
        natural: [img.naturalWidth, img.naturalHeight],
        rendering: getComputedStyle(img).imageRendering,
        enlarged: img.clientWidth * devicePixelRatio > img.naturalWidth,
        commandHeight: box('command').height,
        small: [...document.querySelectorAll('input, select, button')].filter((e) => e.getClientRects().length > 0)
          .map((e) => [e.id || e.name || e.dataset.reset || e.textContent, e.getBoundingClientRect()])
          .filter(([, r]) => r.width < 24 || r.height < 24).map(([n, r]) => `${n} ${r.width}x${r.height}`),
      };
    });
    assert.ok(layout.scrollWidth <= layout.clientWidth, `scrolls sideways: ${layout.scrollWidth} > ${layout.clientWidth}`);
    assert.deepEqual(layout.natural, imageSize, 'the default size for this window');
    const { image } = layout;
    const aspect = (image.width - 2) / (image.height - 2);
    assert.ok(Math.abs(aspect / (imageSize[0] / imageSize[1]) - 1) < 0.01, `shown at ${image.width} x ${image.height}`);
    // Shown larger than its pixels, it shows them sharp.
    assert.equal(layout.rendering, layout.enlarged ? 'pixelated' : 'auto');
    assert.equal(layout.enlarged, width > 800, 'enlarged on the laptop only');
    if (width < 800) {
      assert.ok(image.width >= width - 40, `the image is ${image.width} px wide`);
      assert.ok(layout.controls.top >= image.bottom, 'the controls come after the image');
    } else {
      assert.ok(image.width >= 0.9 * layout.frame.width, `the image is ${image.width} px wide in ${layout.frame.width}`);
      assert.ok(layout.controls.left >= image.right, 'the controls stand beside the image');
      assert.ok(layout.outputs.top >= image.bottom, 'the downloads and copies are below the image');
      assert.ok(layout.scrollHeight <= height, 'the page as a whole does not scroll');
    }
    assert.deepEqual(layout.small, [], 'targets under 24 CSS px');
    // The command line wraps by word: a few lines, not one per character.
    assert.ok(layout.commandHeight < 120, `the command line is ${layout.commandHeight} px high`);

    // Each group scrolled to the top of what shows the controls: the image
    // stays whole in view, and every target of that group and the next one
    // is there to be used (the point under its middle is itself, not the
    // image over it).
    const groups = await sized.$$eval('#controls fieldset', (sets) => sets.map((f) => f.querySelector('legend').textContent));
    const meta = await sized.evaluate(async () => (await fetch('/api/parameters')).json());
    assert.deepEqual(groups, ['Scene', ...meta.groups]);
    for (let i = 0; i < groups.length; ++i) {
      const seen = await sized.evaluate((i) => {
        const sets = [...document.querySelectorAll('#controls fieldset')];
        sets[i].scrollIntoView({ block: 'start' });
        const img = document.getElementById('render').getBoundingClientRect();
        const blocked = [];
        for (const set of sets.slice(i, i + 2)) {
          for (const target of set.querySelectorAll('input, select, button')) {
            const r = target.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (!hit || !(hit === target || target.contains(hit))) {
              blocked.push(`${set.dataset.group || 'Scene'} ${target.name || target.id} under ${hit ? hit.id || hit.tagName : 'nothing'}`);
            }
          }
        }
        return { top: img.top, bottom: img.bottom, blocked, last: i + 1 === sets.length };
      }, i);
      assert.ok(seen.top >= 0 && seen.bottom <= height, `${groups[i]}: the image at ${seen.top} to ${seen.bottom}`);
      assert.deepEqual(seen.blocked, [], `${groups[i]} and the group after it`);
    }
    // A control reached with the keyboard scrolls clear of the image too.
    const focused = await sized.evaluate(() => {
      window.scrollTo(0, 0);
      document.getElementById('controls').scrollTop = 0;
      const target = document.querySelector('.control[data-name="tilt_scale"] input[type=range]');
      target.focus();
      const r = target.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === target;
    });
    assert.ok(focused, 'a focused control under the image');

    await sized.evaluate(() => {
      document.activeElement.blur();
      window.scrollTo(0, 0);
      document.getElementById('controls').scrollTop = 0;
    });
    await sized.addScriptTag({ content: axeSource });
    const violations = await sized.evaluate(async () => {
      const list = (result) => result.violations.map((v) => `${v.id}: ${v.nodes.length} (${v.nodes[0].target.join(' ')})`);
      // axe's own choice of rules, then every rule of WCAG 2.0 to 2.2 A and AA.
      const all = list(await window.axe.run(document));
      const wcag = list(await window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] } }));
      return [...new Set([...all, ...wcag])];
    });
    assert.deepEqual(violations, []);
    const pictures = process.env.GLINTWORK_LAYOUT_SCREENSHOTS;
    if (pictures) {
      // A phone with the controls half way down, under the image; a laptop
      // as the page opens; a phone at the downloads and the Export menu.
      if (width < 800) {
        await sized.evaluate(() => document.querySelector('#controls fieldset[data-group="Fresnel"]').scrollIntoView({ block: 'end' }));
      }
      await savePicture(sized, path.join(pictures, `page-${width}x${height}.png`));
      if (width < 800) {
        await sized.select('#export-format', 'py');
        await sized.evaluate(() => document.getElementById('outputs').scrollIntoView({ block: 'start' }));
        await savePicture(sized, path.join(pictures, `page-${width}x${height}-export.png`));
      }
    }
    } finally {
      await sized.close();
    }
  });
}

test('a server gone is said over the image, which is dimmed as no longer the look', async () => {
  // A server of this test's own, stopped under the page.
  const own = spawn(program, ['--serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const ownBase = await new Promise((resolve, reject) => {
    let out = '';
    own.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /serving (http:\/\/127\.0\.0\.1:\d+)\//.exec(out);
      if (m) resolve(m[1]);
    });
    own.on('exit', (code) => reject(new Error('server exited with ' + code)));
  });
  const orphan = await browser.newPage();
  try {
    await orphan.goto(ownBase + '/?spread=3');
    await orphan.waitForFunction(() => document.getElementById('render').dataset.state === 'final', { timeout: 60000 });
    own.kill('SIGINT');
    await new Promise((resolve) => own.once('exit', resolve));
    await orphan.evaluate(() => {
      const field = document.querySelector('.control[data-name="spread"] input[type=number]');
      field.value = '9';
      field.dispatchEvent(new Event('change'));
    });
    await orphan.waitForFunction(() => !document.getElementById('error').hidden, { timeout: 20000 });
    const shown = await orphan.evaluate(() => ({
      error: document.getElementById('error').textContent,
      stale: document.getElementById('frame').classList.contains('stale'),
      state: document.getElementById('render').dataset.state,
    }));
    assert.match(shown.error, /does not answer/);
    assert.deepEqual([shown.stale, shown.state], [true, 'error']);
  } finally {
    await orphan.close();
    if (own.exitCode === null) own.kill('SIGKILL');
  }
});

// The cases of the server's number formatter (numbers/cases.txt), which
// the page's writes alike: the command line and the scene block it copies
// hold the server's text.
test('the page writes numbers as the server does', async () => {
  const cases = fs.readFileSync(path.resolve(here, '../../../numbers/cases.txt'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#')).map((line) => line.split(/\s+/));
  assert.ok(cases.length > 0);
  const texts = await page.evaluate((all) => all.map(([type, input]) => {
    const value = input === 'inf' ? Infinity : input === '-inf' ? -Infinity : Number(input);
    return shortestText(value, type === 'float');
  }), cases);
  cases.forEach(([type, input, expected], i) => assert.equal(texts[i], expected, `${type} ${input}`));
});

test('the page has an icon', async () => {
  const href = await page.$eval('link[rel=icon]', (l) => l.href);
  const icon = await fetch(href);
  assert.equal(icon.status, 200);
  assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
  assert.match(await icon.text(), /^<svg /);
});

test('another site cannot frame the page: the frame shows nothing and renders nothing', async () => {
  const foreign = await browser.newPage();
  const renders = [];
  foreign.on('request', (r) => { if (r.url().includes('/api/render')) renders.push(r.url()); });
  // A page of another origin (about:blank's own) with the look in a frame.
  await foreign.setContent(`<iframe id="f" src="${base}/?spread=5" width="600" height="400"></iframe>`);
  // The browser's refusal ends the frame on its error page; a frame that
  // loads the page shows its controls instead.
  let framed, refused = false, controls = 0;
  for (let i = 0; i < 100 && !refused && controls === 0; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    framed = foreign.frames().find((f) => f !== foreign.mainFrame());
    refused = Boolean(framed) && framed.url().startsWith('chrome-error:');
    if (framed && !refused) controls = await framed.evaluate(() => document.querySelectorAll('.control').length).catch(() => 0);
  }
  await new Promise((resolve) => setTimeout(resolve, 500));  // time for a render it might start
  await foreign.close();
  assert.ok(refused, 'the frame was not refused: ' + (framed ? framed.url() : 'no frame'));
  assert.equal(controls, 0);
  assert.deepEqual(renders, []);
  // The answers say so themselves.
  const answer = await fetch(base + '/');
  assert.equal(answer.headers.get('x-frame-options'), 'DENY');
  assert.match(answer.headers.get('content-security-policy'), /frame-ancestors 'none'/);
  const api = await fetch(base + '/api/status');
  assert.equal(api.headers.get('x-frame-options'), 'DENY');
});

// A slider dragged for a few seconds, a change every 15 ms, shows images
// as it goes (a first pass in flight is not replaced, the newest values
// follow it), and ends on the image of its last value. At 960 x 720 a first
// pass takes longer than 15 ms, so replacing each would show none.
// A change shows a coarse image first (half the pixels, fewer glossy
// samples), at the size of the final one, then the final image.
test('a change shows a coarse image first, then the final one', async () => {
  await page.goto(base + '/?spread=6&width=480&height=360');
  await waitForFinal();
  await page.evaluate(() => {
    const img = document.getElementById('render');
    window.shown = [];
    new MutationObserver(() => {
      if (['coarse', 'quick', 'final'].includes(img.dataset.state))
        window.shown.push({ state: img.dataset.state, natural: img.naturalWidth, width: img.clientWidth });
    }).observe(img, { attributes: true, attributeFilter: ['data-state'] });
  });
  await setNumber('spread', '14');
  await waitForFinal();
  const shown = await page.evaluate(() => window.shown);
  assert.equal(shown[0].state, 'coarse', JSON.stringify(shown));
  assert.equal(shown[0].natural, 240);
  assert.equal(shown.at(-1).state, 'final');
  assert.equal(shown.at(-1).natural, 480);
  assert.equal(shown[0].width, shown.at(-1).width);
});

test('a dragged slider shows images while it moves, never an older value after a newer one', async () => {
  await page.goto(base + '/?spread=2&width=960&height=720');
  await waitForFinal();
  await page.evaluate(() => {
    window.shownWhileDragging = [];
    const img = document.getElementById('render');
    new MutationObserver(() => { window.shownWhileDragging.push(img.dataset.look); })
      .observe(img, { attributes: true, attributeFilter: ['data-look'] });
  });
  // Each value once, rising: the order of the images is the order of the
  // values.
  const values = Array.from({ length: 130 }, (_, i) => (3 + i * 0.2).toFixed(1).replace(/\.0$/, ''));
  for (const value of values) {
    await setNumber('spread', value);
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
  await waitForFinal();
  const shown = (await page.evaluate(() => window.shownWhileDragging))
    .map((look) => values.indexOf(new URLSearchParams(look).get('spread')));
  assert.ok(shown.length >= 3, `only ${shown.length} images while the slider moved`);
  assert.ok(!shown.includes(-1), JSON.stringify(shown));
  assert.ok(shown.every((v, i) => i === 0 || v >= shown[i - 1]), `out of order: ${shown}`);
  assert.equal(shown.at(-1), values.length - 1);
  assert.equal(await page.$eval('.control[data-name="spread"] input[type=number]', (e) => e.value), values.at(-1));
});

test('a look reloads from its address', async () => {
  await page.goto(base + '/?spread=8&anisotropy=0.7&rotation=40&tint=1,0.8,0.5&width=240&height=180&spp=4');
  await waitForFinal();
  const shown = await page.evaluate(() => ({
    spread: document.querySelector('.control[data-name="spread"] input[type=number]').value,
    rotation: document.querySelector('.control[data-name="rotation"] input[type=number]').value,
    tint: document.querySelector('.control[data-name="tint"] input[type=color]').value,
    size: document.getElementById('s-size').value,
    spp: document.getElementById('s-spp').value,
    width: document.getElementById('render').naturalWidth,
    rotationActive: !document.querySelector('.control[data-name="rotation"]').classList.contains('inactive'),
    tiltActive: !document.querySelector('.control[data-name="tilt_amount"]').classList.contains('inactive'),
  }));
  assert.deepEqual(shown, { spread: '8', rotation: '40', tint: '#ffcc80', size: '240x180', spp: '4', width: 240,
                            rotationActive: true, tiltActive: false });
  assert.equal(await page.$eval('#command', (e) => e.textContent),
    'glintwork-preview --spread 8 --tint 1,0.8,0.5 --anisotropy 0.7 --rotation 40 --width 240 --height 180 --spp 4 -o look.png');
  if (process.env.GLINTWORK_SCREENSHOT) {
    await page.goto(base + '/?spread=14&anisotropy=0.6&use_fresnel=on&ior=2');
    await waitForFinal();
    await savePicture(page, process.env.GLINTWORK_SCREENSHOT);
  }
});
