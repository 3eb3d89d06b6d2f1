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
}

function refreshOnline() {
  invoke('online_players').then((n) => { $('#online-count').textContent = String(n); }, () => {});
}

// The library arrives with the game catalogue; until then the list stays empty.
function loadGames() {
  S.loadError = '';
  S.games = [];
  S.selected = null;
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

// ---------- start-up ----------

function wire() {
  for (const tab of document.querySelectorAll('.tabs [data-tab]')) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  $('#form-login').addEventListener('submit', onLogin);
  $('#form-register').addEventListener('submit', onRegister);
  $('#btn-logout').addEventListener('click', onLogout);
  for (const b of document.querySelectorAll('.nav [data-view]')) {
    b.addEventListener('click', () => showView(b.dataset.view));
  }
  $('#form-dir').addEventListener('submit', onSaveDir);
  $('#btn-open-dir').addEventListener('click', onOpenDir);
  $('#form-pass').addEventListener('submit', onChangePassword);
  $('#btn-site').addEventListener('click', onOpenSite);
}

async function start() {
  wire();
  try {
    S.info = await invoke('app_info');
    $('#ver-auth').textContent = `v${S.info.version}`;
    $('#ver-settings').textContent = S.info.version;
    $('#input-dir').value = S.info.installDir;
    const name = await invoke('session');
    if (name) enterApp(name); else showAuth();
  } catch (err) {
    showAuth();
    setMsg($('#auth-msg'), err, 'err');
  }
}

start();
