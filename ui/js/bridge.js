'use strict';
// The Tandrel page: presentation only. Every piece of work is a backend command reached through
// the window's bridge (`window.tandrel.invoke` / `window.tandrel.listen`). The page's scripts,
// loaded in order by index.html: this one (the bridge, the page state and shared routines),
// forms.js, signin.js, library.js, settings.js, update.js, and app.js (start-up).

const $ = (sel) => document.querySelector(sel);
const invoke = (command, args) => window.tandrel.invoke(command, args);
// The service's text when it cannot be reached, and the tooltip of what needs it while offline.
const UNREACHABLE = 'Server non raggiungibile. Controlla la connessione.';
const NOT_OFFLINE = 'Non disponibile offline';

// ---------- page state ----------

const S = {
  info: null,
  user: null,
  games: [],
  status: {},
  playtime: {},
  selected: null,
  progress: {},
  paused: {},
  plan: {},
  offline: false,    // the offline library: installed games only, nothing sent to the service
  offlineGames: null,     // game id -> {downloadBytes, diskBytes, freeBytes} of an install or update now
  running: {},
  update: null,
  loadError: '',
  onlineTimer: null,
};

// ---------- shared routines ----------

function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
  }[c]));
}

let toastTimer = null;
function toast(msg, isErr) {
  const el = $('#toast');
  el.textContent = msg;
  el.className = isErr ? 'show err' : 'show';
  placeToast();
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.className = ''; }, isErr ? 6000 : 3500);
}

// The toast sits at the bottom unless it would cover a button or a progress block there; then it
// shows at the top. Measured without its slide, from where it comes to rest.
function placeToast() {
  const el = $('#toast');
  if (!el.classList.contains('show')) return;
  for (const top of [false, true]) {
    el.classList.toggle('top', top);
    const width = el.offsetWidth;
    const box = { left: el.offsetLeft - width / 2, right: el.offsetLeft + width / 2, top: el.offsetTop, bottom: el.offsetTop + el.offsetHeight };
    const covered = [...document.querySelectorAll('button, .progress, input')].some((other) => {
      if (other.offsetParent === null) return false;
      const r = other.getBoundingClientRect();
      return r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top;
    });
    if (!covered) return;
  }
}

function setMsg(el, text, kind) {
  el.textContent = text || '';
  el.className = kind ? `msg ${kind}` : 'msg';
}

function busy(btn, on, label) {
  if (on) {
    btn.dataset.label = btn.textContent;
    btn.disabled = true;
    if (label) btn.textContent = label;
  } else {
    btn.disabled = false;
    if (btn.dataset.label !== undefined) btn.textContent = btn.dataset.label;
  }
}

// ---------- markup ----------

// Text reaches the page as text (`textContent`) or through `html`, whose interpolated values are
// escaped unless they are markup made by `html` themselves: markup cannot be written by mistake.
class Markup {
  constructor(text) { this.text = text; }
}

function html(strings, ...values) {
  const part = (v) => (v instanceof Markup ? v.text : Array.isArray(v) ? v.map(part).join('') : esc(v));
  return new Markup(strings.reduce((out, s, i) => out + part(values[i - 1]) + s));
}

// Nodes are written only where their content changed: a redraw during an install must not replace
// the element under the pointer (a click is a press and a release on the same element), nor make
// the engine ask for a picture again.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
function setClass(el, name) {
  if (el.className !== name) el.className = name;
}
const drawnMarkup = new WeakMap();
function setHTML(el, markup) {
  if (!(markup instanceof Markup)) throw new TypeError('setHTML takes markup made by html');
  if (drawnMarkup.get(el) !== markup.text) {
    el.innerHTML = markup.text;
    drawnMarkup.set(el, markup.text);
  }
}
