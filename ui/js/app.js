'use strict';
// The Tandrel page: presentation only. Every piece of work is a backend command reached through
// the window's bridge (`window.tandrel.invoke` / `window.tandrel.listen`).

const $ = (sel) => document.querySelector(sel);
const invoke = (command, args) => window.tandrel.invoke(command, args);

// ---------- page state ----------

const S = {
  info: null,
  user: null,
  games: [],
  status: {},
  playtime: {},
  selected: null,
  progress: {},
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
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.className = ''; }, isErr ? 6000 : 3500);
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

function showAuth() {
  document.body.classList.add('is-auth');
  $('#view-app').hidden = true;
  $('#view-auth').hidden = false;
  const login = $('#form-login');
  if (!login.hidden) login.username.focus();
}

function switchTab(name) {
  for (const tab of document.querySelectorAll('.tabs [data-tab]')) {
    tab.classList.toggle('on', tab.dataset.tab === name);
    tab.setAttribute('aria-selected', String(tab.dataset.tab === name));
  }
  $('#form-login').hidden = name !== 'login';
  $('#form-register').hidden = name !== 'register';
  setMsg($('#auth-msg'), '');
}

// ---------- keyboard focus ----------

// Where the focus is, said so that it can be found again in a redrawn list or detail.
function focusKey(el) {
  const item = el && el.closest('#game-list .item');
  if (item) return { selector: `#game-list .item[data-id="${CSS.escape(item.dataset.id)}"]` };
  if (el && el.closest('#game-detail')) return { selector: el.id ? `#${CSS.escape(el.id)}` : null, inDetail: true };
  return null;
}

// Redraws without losing the keyboard focus: it goes back to the same control; when that control
// is gone or disabled (the main button during an install), to the detail's main button, else to
// the selected game in the list.
function keepingFocus(redraw) {
  const key = focusKey(document.activeElement);
  redraw();
  if (!key || (key.selector && document.activeElement.matches(key.selector))) return;
  const candidates = [key.selector, key.inDetail && '#btn-main', '#game-list .item.on'];
  for (const selector of candidates) {
    const target = selector && document.querySelector(selector);
    if (!target || target.disabled) continue;
    target.focus({ preventScroll: true });
    if (document.activeElement === target) return;
  }
}

// ---------- form checks in Italian ----------

// The engine's own validation texts follow the system language; these follow the page's.
function validationText(input) {
  const v = input.validity;
  if (v.valueMissing) return 'Compila questo campo.';
  if (v.typeMismatch && input.type === 'email') return "Inserisci un indirizzo email valido, con la chiocciola (@).";
  if (v.tooShort) return `Usa almeno ${input.minLength} caratteri (ora ${input.value.length}).`;
  if (v.tooLong) return `Usa al massimo ${input.maxLength} caratteri.`;
  if (v.patternMismatch) return input.title ? `${input.title}.` : 'Il formato non e valido.';
  return 'Il valore non e valido.';
}

function italianValidation() {
  for (const input of document.querySelectorAll('input')) {
    input.addEventListener('invalid', () => {
      input.setCustomValidity('');
      if (!input.validity.valid) input.setCustomValidity(validationText(input));
    });
    input.addEventListener('input', () => input.setCustomValidity(''));
  }
}

// ---------- program view ----------

function enterApp(name) {
  S.user = name;
  $('#user-name').textContent = name;
  document.body.classList.remove('is-auth');
  $('#view-auth').hidden = true;
  $('#view-app').hidden = false;
  loadGames();
  refreshOnline();
  clearInterval(S.onlineTimer);
  S.onlineTimer = setInterval(refreshOnline, 60000);
  checkUpdate(false);
}

function refreshOnline() {
  invoke('online_players').then((n) => { $('#online-count').textContent = String(n); }, () => {});
}

// ---------- library ----------

const STATUS = {
  not_installed: ['Non installato', ''],
  ready: ['Pronto', 'ok'],
  offline_ready: ['Pronto (offline)', 'ok'],
  needs_update: ['Aggiornamento disponibile', 'warn'],
  needs_repair: ['Da riparare', 'warn'],
  error: ['Non disponibile', 'warn'],
};
const statusLabel = (st) => STATUS[st && st.state] || ['Controllo...', ''];
const gameById = (id) => S.games.find((g) => g.id === id);

async function loadGames() {
  S.loadError = '';
  try {
    S.games = await invoke('get_games');
    if (!S.games.some((g) => g.id === S.selected)) S.selected = S.games.length ? S.games[0].id : null;
    draw();
    for (const g of S.games) {
      refreshStatus(g.id);
      refreshPlaytime(g.id);
    }
  } catch (err) {
    S.games = [];
    S.selected = null;
    S.loadError = String(err);
    draw();
  }
}

async function refreshStatus(id) {
  try {
    S.status[id] = await invoke('game_status', { gameId: id });
  } catch (err) {
    S.status[id] = { state: 'error', message: String(err) };
  }
  draw();
}

async function refreshPlaytime(id) {
  try {
    S.playtime[id] = await invoke('playtime', { gameId: id });
    draw();
  } catch (_) { /* the figure keeps its last value */ }
}

function formatPlaytime(seconds) {
  const s = Math.max(0, Math.trunc(Number(seconds) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h} h ${m} min` : `${m} min`;
}

const initials = (g) => (g.name ? g.name.slice(0, 2).toUpperCase() : '?');

// A picture that fails to load gives way to the two letters.
function thumb(g) {
  const src = g.icon || g.coverImage;
  if (src) return `<span class="thumb" data-letters="${esc(initials(g))}"><img src="${esc(src)}" alt="" data-drop></span>`;
  return `<span class="thumb">${esc(initials(g))}</span>`;
}

function listLine(g) {
  if (S.running[g.id]) return ['In esecuzione', 'ok'];
  const p = S.progress[g.id];
  if (p) return [`Installazione ${Math.round(p.percent)}%`, ''];
  return statusLabel(S.status[g.id]);
}

// One stop in the tab order: the selected game; the arrow keys move within the list.
function drawList() {
  $('#game-list').innerHTML = S.games.map((g) => {
    const [label, cls] = listLine(g);
    const on = g.id === S.selected;
    return `<div role="listitem"><button type="button" class="item${on ? ' on' : ''}" data-id="${esc(g.id)}" tabindex="${on ? 0 : -1}"${on ? ' aria-current="true"' : ''}>
      ${thumb(g)}
      <span class="item__t"><span class="item__n">${esc(g.name)}</span><span class="item__s ${cls}">${esc(label)}</span></span>
    </button></div>`;
  }).join('');
}

function mainButton(g, st) {
  if (S.running[g.id]) return ['In esecuzione', null];
  if (S.progress[g.id]) return ['Installazione...', null];
  switch (st && st.state) {
    case 'not_installed': return ['Installa', 'install'];
    case 'ready': case 'offline_ready': return ['Gioca', 'play'];
    case 'needs_update': return ['Aggiorna', 'install'];
    case 'needs_repair': return ['Ripara', 'repair'];
    case 'error': return ['Riprova', 'refresh'];
    default: return ['Attendere...', null];
  }
}

// The block is drawn empty and filled by showProgress: the page's policy allows no inline styles.
const PROGRESS_BLOCK = `<div class="progress">
    <div class="bar"><div class="bar__fill"></div></div>
    <div class="progress__row"><span class="progress__msg"></span><span class="progress__speed"></span></div>
  </div>`;

function showProgress(block, p) {
  block.querySelector('.bar__fill').style.width = `${Number(p.percent).toFixed(1)}%`;
  block.querySelector('.progress__msg').textContent = p.message || '';
  block.querySelector('.progress__speed').textContent = p.mbps > 0 ? `${p.mbps.toFixed(1)} MB/s` : '';
}

function drawDetail() {
  const el = $('#game-detail');
  const g = gameById(S.selected);
  if (!g) {
    el.innerHTML = `<div class="empty">
      <b>${S.loadError ? 'Impossibile caricare i giochi' : 'Nessun gioco disponibile'}</b>
      <p>${esc(S.loadError || 'Stiamo preparando i prossimi titoli.')}</p>
      <button type="button" id="btn-retry" class="btn btn--ghost">Riprova</button>
    </div>`;
    return;
  }
  const st = S.status[g.id];
  const [label, cls] = statusLabel(st);
  const [mainLabel, action] = mainButton(g, st);
  const busyNow = S.running[g.id] || S.progress[g.id];
  const known = st && STATUS[st.state] && st.state !== 'not_installed' && st.state !== 'error';
  const chips = [`<span class="chip ${cls}">${esc(label)}</span>`];
  if (g.status) chips.push(`<span class="chip">${esc(g.status)}</span>`);
  for (const t of g.tags || []) chips.push(`<span class="chip">${esc(t)}</span>`);
  const installed = st && st.installed_version != null ? `v${st.installed_version}` : '-';
  const published = st && st.server_version != null ? `v${st.server_version}` : '-';
  el.innerHTML = `<div class="hero">
      ${g.coverImage ? `<img src="${esc(g.coverImage)}" alt="" data-drop>` : ''}
      <h1>${esc(g.name)}</h1>
    </div>
    <div class="detail__body">
      <div class="chips">${chips.join('')}</div>
      <p class="desc">${esc(g.description || 'Descrizione in arrivo.')}</p>
      <div class="figures">
        <div class="figure"><b>${esc(formatPlaytime(S.playtime[g.id]))}</b><span>Ore giocate</span></div>
        <div class="figure"><b>${esc(installed)}</b><span>Installata</span></div>
        <div class="figure"><b>${esc(published)}</b><span>Ultima versione</span></div>
      </div>
      <div class="actions">
        <button type="button" id="btn-main" class="btn btn--primary btn--lg"${action ? ` data-action="${action}"` : ' disabled'}>${esc(mainLabel)}</button>
        ${known && !busyNow ? `<button type="button" id="btn-repair" class="btn btn--ghost" data-action="repair">Ripara</button>
        <button type="button" id="btn-uninstall" class="btn btn--ghost" data-action="uninstall">Disinstalla</button>` : ''}
      </div>
      ${S.progress[g.id] ? PROGRESS_BLOCK : ''}
      ${st && st.message && st.state !== 'not_installed' ? `<p class="note">${esc(st.message)}</p>` : ''}
    </div>`;
  const block = el.querySelector('.progress');
  if (block) showProgress(block, S.progress[g.id]);
}

function draw() {
  keepingFocus(() => {
    drawList();
    drawDetail();
  });
}

// Pictures that fail to load take themselves away; a thumbnail shows its two letters instead.
document.addEventListener('error', (ev) => {
  const img = ev.target;
  if (!(img instanceof HTMLImageElement) || !img.hasAttribute('data-drop')) return;
  const tile = img.parentElement;
  img.remove();
  if (tile && tile.dataset.letters !== undefined) tile.textContent = tile.dataset.letters;
}, true);

// Arrow keys, Home and End move the selection through the game list.
function onListKey(ev) {
  const moves = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
  if (!(ev.key in moves) || !S.games.length) return;
  ev.preventDefault();
  const at = S.games.findIndex((g) => g.id === S.selected);
  const step = moves[ev.key];
  const next = Math.max(0, Math.min(S.games.length - 1, Number.isFinite(step) ? at + step : step < 0 ? 0 : S.games.length - 1));
  S.selected = S.games[next].id;
  draw();
  const item = document.querySelector(`#game-list .item[data-id="${CSS.escape(S.selected)}"]`);
  item.focus();
  item.scrollIntoView({ block: 'nearest' });
}

async function runAction(action, id) {
  const g = gameById(id);
  if (!g) return;
  if (action === 'refresh') {
    S.status[id] = {};
    draw();
    refreshStatus(id);
  } else if (action === 'install' || action === 'repair') {
    S.progress[id] = { percent: 0, message: 'Preparazione...', mbps: 0 };
    draw();
    try {
      await invoke(action === 'install' ? 'install_game' : 'repair_game', { gameId: id });
      toast(`${g.name}: pronto!`);
    } catch (err) {
      toast(err, true);
    }
    delete S.progress[id];
    refreshStatus(id);
  } else if (action === 'uninstall') {
    const sure = window.confirm(`Vuoi disinstallare ${g.name}?\nVerranno eliminati tutti i file del gioco, compresi eventuali salvataggi salvati nella sua cartella.`);
    if (!sure) return;
    try {
      await invoke('uninstall_game', { gameId: id });
      toast(`${g.name} disinstallato.`);
    } catch (err) {
      toast(err, true);
    }
    refreshStatus(id);
  } else if (action === 'play') {
    try {
      await invoke('launch_game', { gameId: id });
      S.running[id] = true;
      draw();
    } catch (err) {
      toast(err, true);
    }
  }
}

function onProgress(p) {
  if (!p || p.phase === 'done' || p.phase === 'error') return;
  S.progress[p.gameId] = { percent: p.percent, message: p.message, mbps: p.mbps };
  keepingFocus(() => {
    drawList();
    const block = document.querySelector('#game-detail .progress');
    if (p.gameId === S.selected && block) {
      showProgress(block, S.progress[p.gameId]);
    } else {
      drawDetail();
    }
  });
}

function onGameExited(id) {
  delete S.running[id];
  draw();
  refreshPlaytime(id);
}

function showView(name) {
  for (const b of document.querySelectorAll('.nav [data-view]')) b.classList.toggle('on', b.dataset.view === name);
  $('#view-library').hidden = name !== 'library';
  $('#view-settings').hidden = name !== 'settings';
}

// ---------- sign-in view ----------

async function onLogin(ev) {
  ev.preventDefault();
  const form = ev.target;
  const btn = form.querySelector('[type=submit]');
  setMsg($('#auth-msg'), '');
  busy(btn, true, 'Accesso...');
  try {
    const name = await invoke('login', {
      username: form.username.value.trim(),
      password: form.password.value,
    });
    form.password.value = '';
    enterApp(name);
  } catch (err) {
    setMsg($('#auth-msg'), err, 'err');
  } finally {
    busy(btn, false);
  }
}

async function onRegister(ev) {
  ev.preventDefault();
  const form = ev.target;
  if (form.password.value !== form.password2.value) {
    setMsg($('#auth-msg'), 'Le due password non coincidono.', 'err');
    return;
  }
  const btn = form.querySelector('[type=submit]');
  busy(btn, true, 'Creazione...');
  const username = form.username.value.trim();
  try {
    const message = await invoke('register', {
      username,
      password: form.password.value,
      email: form.email.value.trim(),
    });
    form.reset();
    switchTab('login');
    $('#form-login').username.value = username;
    $('#form-login').password.focus();
    setMsg($('#auth-msg'), `${message} Ora puoi accedere.`, 'ok');
  } catch (err) {
    setMsg($('#auth-msg'), err, 'err');
  } finally {
    busy(btn, false);
  }
}

async function onLogout() {
  try { await invoke('logout'); } catch (_) { /* signing out works offline too */ }
  S.user = null;
  S.status = {};
  S.playtime = {};
  clearInterval(S.onlineTimer);
  S.onlineTimer = null;
  showAuth();
}

// ---------- settings view ----------

async function onSaveDir(ev) {
  ev.preventDefault();
  const input = $('#input-dir');
  try {
    input.value = await invoke('set_install_dir', { path: input.value });
    setMsg($('#settings-msg'), 'Cartella salvata.', 'ok');
    loadGames();
  } catch (err) {
    setMsg($('#settings-msg'), err, 'err');
  }
}

async function onOpenDir() {
  try { await invoke('open_install_dir'); } catch (err) { setMsg($('#settings-msg'), err, 'err'); }
}

async function onChangePassword(ev) {
  ev.preventDefault();
  const form = ev.target;
  try {
    const message = await invoke('change_password', { oldPassword: form.old.value, newPassword: form.new.value });
    form.reset();
    setMsg($('#settings-msg'), message, 'ok');
  } catch (err) {
    setMsg($('#settings-msg'), err, 'err');
  }
}

async function onOpenSite() {
  try { await invoke('open_url', { url: `${S.info ? S.info.baseUrl : ''}/` }); } catch (err) { toast(err, true); }
}

// ---------- launcher update ----------

async function checkUpdate(announce) {
  try {
    S.update = await invoke('check_launcher_update');
    if (S.update) {
      // A launcher installed by the package manager is updated by the system: the banner says so.
      const bySystem = S.info && S.info.selfUpdate === false;
      $('#update-text').textContent = `Nuova versione ${S.update.version} disponibile.` +
        (bySystem ? ' Si installa con gli aggiornamenti del sistema.' : '');
      $('#btn-update').hidden = bySystem;
      $('#update-banner').hidden = false;
    } else {
      $('#update-banner').hidden = true;
      if (announce) setMsg($('#settings-msg'), "Hai gia l'ultima versione.", 'ok');
    }
  } catch (err) {
    if (announce) setMsg($('#settings-msg'), err, 'err');
  }
}

async function onApplyUpdate() {
  const btn = $('#btn-update');
  busy(btn, true, 'Aggiornamento...');
  try {
    await invoke('apply_launcher_update');
    // The new launcher is starting and this window closes: nothing more to do here.
  } catch (err) {
    toast(err, true);
    busy(btn, false);
  }
}

function onUpdateProgress(p) {
  const percent = p && p.percent != null ? Math.round(p.percent) : 0;
  $('#update-text').textContent = `${p.message} ${percent}%`;
}

// ---------- start-up ----------

function wire() {
  italianValidation();
  for (const tab of document.querySelectorAll('.tabs [data-tab]')) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  $('#form-login').addEventListener('submit', onLogin);
  $('#form-register').addEventListener('submit', onRegister);
  $('#btn-logout').addEventListener('click', onLogout);
  for (const b of document.querySelectorAll('.nav [data-view]')) {
    b.addEventListener('click', () => showView(b.dataset.view));
  }
  $('#game-list').addEventListener('keydown', onListKey);
  $('#game-list').addEventListener('click', (ev) => {
    const item = ev.target.closest('.item');
    if (!item) return;
    S.selected = item.dataset.id;
    draw();
  });
  $('#game-detail').addEventListener('click', (ev) => {
    if (ev.target.closest('#btn-retry')) { loadGames(); return; }
    const btn = ev.target.closest('[data-action]');
    if (btn && !btn.disabled) runAction(btn.dataset.action, S.selected);
  });
  window.tandrel.listen('install-progress', onProgress);
  window.tandrel.listen('game-exited', onGameExited);
  $('#form-dir').addEventListener('submit', onSaveDir);
  $('#btn-open-dir').addEventListener('click', onOpenDir);
  $('#form-pass').addEventListener('submit', onChangePassword);
  $('#btn-site').addEventListener('click', onOpenSite);
  $('#btn-check-update').addEventListener('click', () => {
    setMsg($('#settings-msg'), 'Controllo in corso...');
    checkUpdate(true);
  });
  $('#btn-update').addEventListener('click', onApplyUpdate);
  window.tandrel.listen('launcher-update', onUpdateProgress);
}

// The sign-in view appears in one piece: its pictures are decoded before it is shown.
function signInPictures() {
  const background = new Image();
  background.src = 'assets/sfondo.jpg';
  const pictures = [$('.auth__logo'), background].map((img) => img.decode().catch(() => {}));
  return Promise.all(pictures);
}

async function start() {
  wire();
  try {
    S.info = await invoke('app_info');
    $('#ver-auth').textContent = `v${S.info.version}`;
    $('#ver-settings').textContent = S.info.version;
    $('#input-dir').value = S.info.installDir;
    const name = await invoke('session');
    if (name) { enterApp(name); return; }
    await signInPictures();
    showAuth();
  } catch (err) {
    await signInPictures();
    showAuth();
    setMsg($('#auth-msg'), err, 'err');
  }
}

start();
