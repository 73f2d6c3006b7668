// The live preview page. Every control comes from the server's parameter
// list (/api/parameters); the page declares no parameter of its own.
'use strict';

const page = {
  meta: null,
  values: {},   // parameter name -> text as the command line takes it
  scene: {},    // width, height, spp, max-depth, env, mesh
  session: Math.random().toString(36).slice(2) + Date.now().toString(36),
  controller: null,
  generation: 0,
  pending: false,
  imageUrl: null,
};

const $ = (id) => document.getElementById(id);

function element(tag, attributes, children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) {
    if (k === 'text') e.textContent = v; else e.setAttribute(k, v);
  }
  for (const c of children || []) e.appendChild(c);
  return e;
}

// Numbers as the server writes them (numbers/number_text.h), which
// numbers/cases.txt holds both to: the fewest significant digits, correctly
// rounded with ties to even, that read back as the same value, a float for
// a float; laid out as C's %g lays them out (1e-05, 0.0001, 1.5e+15); whole
// numbers as integers below 1e7 for a float and 1e15 for a double; -0 with
// its sign. JavaScript's own toExponential rounds a tie away from zero.
function shortestText(value, float) {
  const v = float ? Math.fround(value) : value;
  if (Number.isNaN(v)) return 'nan';
  if (!Number.isFinite(v)) return v < 0 ? '-inf' : 'inf';
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  if (Math.abs(v) < (float ? 1e7 : 1e15) && Number.isInteger(v)) return String(v);
  const sign = v < 0 ? '-' : '';
  let digits = '', exponent = 0;
  for (let count = 1; count <= (float ? 9 : 17); ++count) {
    [digits, exponent] = roundedDigits(Math.abs(v), count);
    const back = Number(sign + digits[0] + '.' + digits.slice(1) + 'e' + exponent);
    if ((float ? Math.fround(back) : back) === v) break;
  }
  digits = digits.replace(/(.)0+$/, '$1');
  if (exponent < -4 || exponent >= digits.length) {
    const magnitude = String(Math.abs(exponent)).padStart(2, '0');
    return sign + digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '') +
      (exponent < 0 ? 'e-' : 'e+') + magnitude;
  }
  if (exponent < 0) return sign + '0.' + '0'.repeat(-exponent - 1) + digits;
  const whole = digits.slice(0, exponent + 1), fraction = digits.slice(exponent + 1);
  return sign + whole + (fraction ? '.' + fraction : '');
}

// The first `count` significant digits of a positive x, correctly rounded
// with ties to even, and the power of ten of the first.
function roundedDigits(x, count) {
  const split = (text) => {
    const [mantissa, power] = text.split('e');
    return [mantissa.replace('.', ''), Number(power)];
  };
  const [digits, exponent] = split(x.toExponential(count - 1));
  // A tie: x is exactly the count + 1 digits ending in 5. Its even neighbour
  // is below when the digit before the 5 is even.
  const [longer, power] = split(x.toExponential(count));
  if (longer.endsWith('5') && exactly(x, BigInt(longer), power - count) &&
      Number(longer[count - 1]) % 2 === 0) {
    return [longer.slice(0, count), power];
  }
  return [digits, exponent];
}

// Whether the double x is exactly n times ten to the power p.
function exactly(x, n, p) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const biased = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & ((1n << 52n) - 1n);
  const m = biased === 0 ? fraction : fraction | (1n << 52n);
  const e = biased === 0 ? -1074 : biased - 1075;
  // m * 2^e == n * 10^p, both sides over what they are divided by.
  const two = (k) => 1n << BigInt(k), ten = (k) => 10n ** BigInt(k);
  return m * two(Math.max(e, 0)) * ten(Math.max(-p, 0)) === n * ten(Math.max(p, 0)) * two(Math.max(-e, 0));
}

// A parameter's value: the shader's parameters are floats.
function numberText(v) {
  return shortestText(Number(v), true);
}

function defaultText(p) {
  if (p.type === 'boolean') return p.default[0] ? 'on' : 'off';
  if (p.type === 'color') return p.default.slice(0, 3).map(numberText).join(',');
  return numberText(p.default[0]);
}

function componentsOf(text) {
  const parts = String(text).split(/[,:]/).map(Number);
  return parts.length === 1 ? [parts[0], parts[0], parts[0]] : parts;
}

function isDefault(p, text) {
  if (p.type === 'boolean') return (text === 'on') === Boolean(p.default[0]);
  if (p.type === 'color') {
    const c = componentsOf(text);
    const d = p.default;
    const same = (k) => Math.fround(c[k]) === Math.fround(d[k]);
    return same(0) && same(1) && same(2) && (c.length < 4 || same(3));
  }
  // As the shader takes it, a float.
  return Math.fround(Number(text)) === Math.fround(p.default[0]);
}

function sceneDefault(name) {
  if (name === 'env' || name === 'mesh') return '';
  return String(page.meta.settings.find((s) => s.name === name).default);
}

function active(p) {
  const rule = p.active_when;
  if (!rule) return true;
  const m = /^([a-z_]+)(>0|!=0)?$/.exec(rule);
  if (!m) return true;
  const v = page.values[m[1]];
  if (!m[2]) return v === 'on';
  return m[2] === '>0' ? Number(v) > 0 : Number(v) !== 0;
}

// ---- controls --------------------------------------------------------

function hexOf(text) {
  const c = componentsOf(text);
  return '#' + c.slice(0, 3).map((v) => {
    const b = Math.round(Math.min(1, Math.max(0, v)) * 255);
    return b.toString(16).padStart(2, '0');
  }).join('');
}

function sliderSpan(p) {
  const lo = p.soft_min !== null ? p.soft_min : p.min !== null ? p.min : 0;
  const hi = p.soft_max !== null ? p.soft_max : p.max !== null ? p.max : lo + 1;
  return [lo, hi];
}

// Keeps a typed number within the declaration's hard range.
function clampHard(p, v) {
  if (p.min !== null && v < p.min) v = p.min;
  if (p.max !== null && v > p.max) v = p.max;
  return p.type === 'integer' ? Math.round(v) : v;
}

function buildParameterControl(p) {
  const row = element('div', { class: 'control', 'data-name': p.name, title: p.help });
  const id = 'p-' + p.name;
  row.appendChild(element('label', { for: id, text: p.label }));
  let show;
  if (p.type === 'boolean') {
    const box = element('input', { type: 'checkbox', id, name: p.name, class: 'wide' });
    box.addEventListener('change', () => set(p.name, box.checked ? 'on' : 'off'));
    row.appendChild(box);
    show = (t) => { box.checked = t === 'on'; };
  } else if (p.type === 'color') {
    const picker = element('input', { type: 'color', id, name: p.name, class: 'wide' });
    picker.addEventListener('input', () => {
      const h = picker.value;
      const c = [1, 3, 5].map((i) => numberText(parseInt(h.substr(i, 2), 16) / 255));
      set(p.name, c.join(','));
    });
    row.appendChild(picker);
    show = (t) => { picker.value = hexOf(t); };
  } else if (p.choices.length > 0) {
    const menu = element('select', { id, name: p.name, class: 'wide' });
    p.choices.forEach((label, i) => menu.appendChild(element('option', { value: String(i), text: label })));
    menu.addEventListener('change', () => set(p.name, menu.value));
    row.appendChild(menu);
    show = (t) => { menu.value = String(Number(t)); };
  } else {
    const [lo, hi] = sliderSpan(p);
    // A round step, about a two-hundredth of the span.
    const step = p.type === 'integer' ? 1 : Math.pow(10, Math.floor(Math.log10((hi - lo) / 200)));
    const slider = element('input', { type: 'range', id, name: p.name, min: lo, max: hi, step });
    const field = element('input', { type: 'number', name: p.name, 'aria-label': p.label,
                                      step: p.type === 'integer' ? 1 : 'any' });
    if (p.min !== null) field.min = p.min;
    if (p.max !== null) field.max = p.max;
    slider.addEventListener('input', () => set(p.name, numberText(slider.value)));
    field.addEventListener('change', () => {
      const v = Number(field.value);
      if (field.value === '' || !Number.isFinite(v)) { show(page.values[p.name]); return; }
      set(p.name, numberText(clampHard(p, v)));
    });
    row.appendChild(slider);
    row.appendChild(field);
    show = (t) => { slider.value = t; field.value = t; };
  }
  const reset = element('button', { type: 'button', class: 'reset', title: 'Reset ' + p.label + ' to ' + defaultText(p),
                                    'data-reset': p.name, text: '\u21ba' });
  reset.addEventListener('click', () => set(p.name, defaultText(p)));
  row.appendChild(reset);
  row.show = show;
  return row;
}

function buildSceneControls() {
  const box = $('scene-controls');
  const size = element('select', { id: 's-size', name: 'size' });
  // The menus from the server's table of render settings.
  const setting = (name) => page.meta.settings.find((s) => s.name === name);
  for (const [w, h] of page.meta.sizes) size.appendChild(element('option', { value: w + 'x' + h, text: w + ' \u00d7 ' + h }));
  size.addEventListener('change', () => {
    const [w, h] = size.value.split('x');
    page.scene.width = w; page.scene.height = h; changed();
  });
  const spp = element('select', { id: 's-spp', name: 'spp' });
  for (const n of setting('spp').choices) spp.appendChild(element('option', { value: String(n), text: String(n) }));
  spp.addEventListener('change', () => { page.scene.spp = spp.value; changed(); });
  const depth = element('select', { id: 's-max-depth', name: 'max-depth' });
  for (const n of setting('max-depth').choices) depth.appendChild(element('option', { value: String(n), text: String(n) }));
  depth.addEventListener('change', () => { page.scene['max-depth'] = depth.value; changed(); });
  const env = element('select', { id: 's-env', name: 'env' });
  env.appendChild(element('option', { value: '', text: 'built-in studio' }));
  for (const name of page.meta.environments) env.appendChild(element('option', { value: name, text: name }));
  env.addEventListener('change', () => { page.scene.env = env.value; changed(); });
  const mesh = element('select', { id: 's-mesh', name: 'mesh' });
  mesh.appendChild(element('option', { value: '', text: 'shader ball' }));
  for (const name of page.meta.models) mesh.appendChild(element('option', { value: name, text: name }));
  mesh.addEventListener('change', () => { page.scene.mesh = mesh.value; changed(); });
  const rows = [['Image size', size], ['Camera samples', spp], ['Max depth', depth], ['Environment', env],
                ['Model', mesh]];
  for (const [label, input] of rows) {
    input.classList.add('wide');
    const row = element('div', { class: 'control scene' }, [element('label', { for: input.id, text: label }), input]);
    box.appendChild(row);
  }
}

// A value from the address that no menu holds yet gets its own entry.
function selectValue(select, value, text) {
  if (![...select.options].some((o) => o.value === value)) select.appendChild(element('option', { value, text }));
  select.value = value;
}

function showScene() {
  const s = page.scene;
  selectValue($('s-size'), s.width + 'x' + s.height, s.width + ' \u00d7 ' + s.height);
  selectValue($('s-spp'), s.spp, s.spp);
  selectValue($('s-max-depth'), s['max-depth'], s['max-depth']);
  selectValue($('s-env'), s.env, s.env);
  selectValue($('s-mesh'), s.mesh, s.mesh);
}

function buildControls() {
  // One section a group, in the order of the hosts' rollouts.
  const groups = new Map();
  const container = $('parameter-controls');
  for (const group of page.meta.groups) {
    const set = element('fieldset', { 'data-group': group }, [element('legend', { text: group })]);
    groups.set(group, set);
    container.appendChild(set);
  }
  for (const p of page.meta.parameters) {
    groups.get(p.group).appendChild(buildParameterControl(p));
    $('sweep-parameter').appendChild(element('option', { value: p.name, text: p.name }));
  }
  $('sweep-parameter').value = 'spread';
  buildSceneControls();
}

function showControls() {
  for (const p of page.meta.parameters) {
    const row = document.querySelector('.control[data-name="' + p.name + '"]');
    row.show(page.values[p.name]);
    row.classList.toggle('inactive', !active(p));
  }
  showScene();
}

// ---- the look as text --------------------------------------------------

// The settings that differ from their defaults, in the declaration's order.
function lookPairs() {
  const pairs = [];
  for (const p of page.meta.parameters) {
    const v = page.values[p.name];
    if (!isDefault(p, v)) pairs.push([p.name, v]);
  }
  for (const name of ['width', 'height', 'spp', 'max-depth', 'env', 'mesh']) {
    if (page.scene[name] !== sceneDefault(name)) pairs.push([name, page.scene[name]]);
  }
  return pairs;
}

function shellWord(text) {
  return /^[A-Za-z0-9_.,:\/=+-]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
}

// A file of a folder the server was given, as the command line names it.
function inFolder(dir, name) {
  return shellWord((dir ? dir.replace(/\/$/, '') + '/' : '') + name);
}

function commandLine(output) {
  const words = ['glintwork-preview'];
  for (const [name, value] of lookPairs()) {
    if (name === 'env') {
      words.push('--env', inFolder(page.meta.env_dir, value));
    } else if (name === 'mesh') {
      words.push('--mesh', inFolder(page.meta.mesh_dir, value));
    } else {
      const p = page.meta.parameters.find((q) => q.name === name);
      words.push(p ? p.flag : '--' + name, shellWord(value));
    }
  }
  words.push('-o', output || 'look.png');
  return words.join(' ');
}

function sceneBlock() {
  const name = $('shader-name').value.replace(/["\\]/g, '') || 'look';
  const lines = [];
  for (const p of page.meta.parameters) {
    const v = page.values[p.name];
    if (isDefault(p, v)) continue;
    let text;
    if (p.type === 'color') text = componentsOf(v).map(numberText).join(' ');
    else if (p.type === 'boolean') text = v;
    else text = numberText(v);
    lines.push('    "' + p.name + '" ' + text);
  }
  if (lines.length === 0) return 'shader "' + name + '" "Glintwork" ()';
  return 'shader "' + name + '" "Glintwork" (\n' + lines.join(',\n') + '\n)';
}

function addressQuery() {
  return new URLSearchParams(lookPairs()).toString();
}

function loadFromAddress() {
  const query = new URLSearchParams(location.search);
  for (const p of page.meta.parameters) page.values[p.name] = defaultText(p);
  for (const s of page.meta.settings) page.scene[s.name] = String(s.default);
  page.scene.env = '';
  page.scene.mesh = '';
  if (!query.has('width') && !query.has('height')) sizeForWindow();
  for (const [key, value] of query) {
    const p = page.meta.parameters.find((q) => q.name === key);
    if (p) page.values[key] = value;
    else if (key in page.scene) page.scene[key] = value;
  }
}

// ---- the image's place -------------------------------------------------

// The image's box takes the size and aspect of the image it will show.
function showImageSize(width, height) {
  const img = $('render');
  img.width = width;
  img.height = height;
  img.style.setProperty('--aspect', String(width / height));
}

// An image shown larger than its pixels shows them sharp.
function markEnlarged() {
  const img = $('render');
  img.classList.toggle('enlarged', img.naturalWidth > 0 && img.clientWidth * devicePixelRatio > img.naturalWidth);
}

// A look without a size of its own takes the largest of the server's sizes
// that the image's box holds without enlarging it, at least the command
// line's default.
function sizeForWindow() {
  const fallback = [Number(page.scene.width), Number(page.scene.height)];
  showImageSize(fallback[0], fallback[1]);
  const box = $('render').clientWidth;
  let chosen = fallback;
  for (const [w, h] of page.meta.sizes) {
    if (w <= box && w * h > chosen[0] * chosen[1] && w * fallback[1] === h * fallback[0]) chosen = [w, h];
  }
  page.scene.width = String(chosen[0]);
  page.scene.height = String(chosen[1]);
}

// On a phone the image is pinned at the top: a control that takes the
// focus scrolls into view below it, not under it. A resized image may
// become enlarged, or no longer.
function watchLayout() {
  const frame = $('frame');
  const img = $('render');
  new ResizeObserver(() => {
    const pinned = getComputedStyle(frame).position === 'sticky';
    document.documentElement.style.setProperty('--frame-height', pinned ? frame.offsetHeight + 8 + 'px' : '0px');
    markEnlarged();
  }).observe(frame);
  img.addEventListener('load', markEnlarged);
}

// ---- rendering ---------------------------------------------------------

// What a failed fetch means here: no answer at all.
const NO_SERVER = 'The preview server does not answer: it has stopped, or this machine cannot reach it. ' +
  'Start glintwork-preview --serve again, then change a value.';

function formBody(extra) {
  const body = new URLSearchParams();
  for (const [name, value] of lookPairs()) body.append(name, value);
  for (const [name, value] of Object.entries(extra || {})) body.set(name, value);
  return body;
}

async function post(body, signal, path) {
  let response;
  try {
    response = await fetch(path || '/api/render', { method: 'POST', body, signal });
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new Error(NO_SERVER);  // no answer at all
  }
  if (!response.ok) {
    const error = new Error((await response.text()).trim());
    error.status = response.status;
    throw error;
  }
  return response;
}

function showError(target, message) {
  target.hidden = !message;
  target.textContent = message || '';
}

function showStats(pass, response, spp) {
  const seconds = Number(response.headers.get('X-Render-Seconds'));
  const rays = Number(response.headers.get('X-Rays'));
  const rate = seconds > 0 ? rays / seconds : 0;
  $('stats').textContent = pass + ' (' + spp + ' spp): ' + (seconds * 1000).toFixed(0) + ' ms, ' +
    (rate / 1e6).toFixed(1) + ' M rays/s';
}

// What the command line would say of the model on its notice line.
function showNotice(response) {
  const notice = response.headers.get('X-Notice');
  $('notice').hidden = !notice;
  $('notice').textContent = notice ? 'Notice: ' + notice + '.' : '';
}

// A change's passes, each finer than the last: a coarse image (a half, a
// third, ... of the size, whichever first has at most the pixels of
// 240 x 180, so that it costs the same at any size; at most four glossy
// samples, one camera ray per pixel) that shows within milliseconds, one
// camera ray per pixel, then the chosen count, which is the command line's
// image.
function passes() {
  const width = Number(page.scene.width), height = Number(page.scene.height);
  const spp = Number(page.scene.spp), samples = Number(page.values.samples);
  const coarse = { spp: '1' };
  if (width * height > 128 * 96) {
    let part = 2;
    while (Math.ceil(width / part) * Math.ceil(height / part) > 240 * 180) ++part;
    coarse.width = String(Math.ceil(width / part));
    coarse.height = String(Math.ceil(height / part));
  }
  if (samples > 4) coarse.samples = '4';
  const list = [];
  if (coarse.width || coarse.samples) list.push(['coarse', coarse]);
  if (spp > 8) list.push(['quick', { spp: '1' }]);
  list.push(['final', { spp: String(spp) }]);
  return list;
}

// Shows an image, unless a newer one takes its place while it loads; says
// whether it shows.
async function showImage(blob, look, pass, width, height) {
  const img = $('render');
  const url = URL.createObjectURL(blob);
  if (page.loading) page.loading();  // the image it replaces is not waited for
  await new Promise((resolve) => {
    page.loading = () => { page.loading = null; resolve(); };
    img.onload = page.loading;
    img.onerror = page.loading;
    img.src = url;
  });
  if (img.src !== url) {
    URL.revokeObjectURL(url);
    return false;
  }
  if (page.imageUrl) URL.revokeObjectURL(page.imageUrl);
  page.imageUrl = url;
  showImageSize(width, height);  // a coarse pass shows at the final size
  img.dataset.look = look;
  img.dataset.state = pass;
  return true;
}

async function render() {
  page.pending = false;
  if (page.controller) page.controller.abort();
  const controller = new AbortController();
  page.controller = controller;
  const generation = ++page.generation;
  const look = addressQuery();
  const width = Number(page.scene.width), height = Number(page.scene.height);
  const img = $('render');
  img.dataset.state = 'rendering';
  try {
    for (const [pass, extra] of passes()) {
      page.pass = pass;
      page.busy = true;
      const response = await post(formBody({ ...extra, session: page.session }), controller.signal);
      const blob = await response.blob();
      if (generation !== page.generation) return;
      page.busy = false;
      // A change made while a first pass ran renders now, instead of this
      // look's finer passes, while this image loads and shows.
      const followed = pass !== 'final' && page.pending;
      if (followed) render();
      if (await showImage(blob, look, pass, width, height)) {
        $('frame').classList.remove('stale');
        showStats(pass, response, extra.spp);
        showNotice(response);
        showError($('error'), '');
      }
      if (followed || generation !== page.generation) return;
    }
  } catch (error) {
    if (generation === page.generation) page.busy = false;
    if (generation === page.generation && page.pass !== 'final' && page.pending) requestAnimationFrame(render);
    if (generation !== page.generation || error.name === 'AbortError' || error.status === 409) return;
    // The image shown was rendered with other values: dimmed, with why
    // over it.
    img.dataset.state = 'error';
    $('frame').classList.add('stale');
    showError($('error'), error.message);
  }
}

function changed() {
  showControls();
  $('command').textContent = commandLine();
  $('scene-block').textContent = sceneBlock();
  history.replaceState(null, '', location.pathname + (lookPairs().length ? '?' + addressQuery() : ''));
  // One render per frame at most, however fast a slider moves. A first
  // pass in flight is not replaced: the newest values render once its image
  // has arrived, so a drag shows images as it goes, as fast as they come.
  if (!page.pending) {
    page.pending = true;
    if (page.busy && page.pass !== 'final') return;
    requestAnimationFrame(render);
  }
}

function set(name, text) {
  page.values[name] = text;
  changed();
}

async function runSweep() {
  const name = $('sweep-parameter').value;
  const values = $('sweep-values').value.replace(/\s+/g, '');
  const img = $('sweep-image');
  img.dataset.state = 'rendering';
  showError($('sweep-error'), '');
  try {
    const response = await post(formBody({ sweep: name + '=' + values }));
    const url = URL.createObjectURL(await response.blob());
    await new Promise((resolve) => { img.onload = resolve; img.onerror = resolve; img.src = url; });
    img.hidden = false;
    img.dataset.state = 'final';
    img.dataset.sweep = name + '=' + values;
  } catch (error) {
    img.dataset.state = 'error';
    showError($('sweep-error'), error.message);
  }
}

function save(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = element('a', { href: url, download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function download(format) {
  try {
    const response = await post(formBody({ format }));
    save(await response.blob(), 'look.' + format);
  } catch (error) {
    showError($('error'), error.message);
  }
}

// The look as a file for another renderer, named as the scene block's
// shader; the server names the file. Its scene is the ball's, so a chosen
// model stays out.
async function exportLook() {
  try {
    const body = formBody({ format: $('export-format').value, name: $('shader-name').value || 'look' });
    body.delete('mesh');
    const response = await post(body, undefined, '/api/export');
    const named = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
    save(await response.blob(), named ? named[1] : 'look.' + $('export-format').value);
  } catch (error) {
    showError($('error'), error.message);
  }
}

async function copy(id, button) {
  const text = $(id).textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    // Without clipboard access: select it, so that Ctrl-C copies it.
    const range = document.createRange();
    range.selectNodeContents($(id));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }
  button.textContent = 'Copied';
  setTimeout(() => { button.textContent = 'Copy'; }, 1200);
}

async function start() {
  page.meta = await (await fetch('/api/parameters')).json();
  buildControls();
  watchLayout();
  loadFromAddress();
  showImageSize(Number(page.scene.width), Number(page.scene.height));
  $('reset-all').addEventListener('click', () => {
    for (const p of page.meta.parameters) page.values[p.name] = defaultText(p);
    changed();
  });
  $('sweep-run').addEventListener('click', runSweep);
  $('download-png').addEventListener('click', () => download('png'));
  $('download-hdr').addEventListener('click', () => download('hdr'));
  $('export').addEventListener('click', exportLook);
  $('shader-name').addEventListener('input', () => { $('scene-block').textContent = sceneBlock(); });
  for (const button of document.querySelectorAll('[data-copy]')) {
    button.addEventListener('click', () => copy(button.dataset.copy, button));
  }
  changed();
}

start();
