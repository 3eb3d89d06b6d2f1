'use strict';
// The program view: its entry, the game list and the selected game's detail and actions.

// ---------- keyboard focus ----------

const usable = (el) => el && el.isConnected && !el.disabled && el.offsetParent !== null;

// Redraws without losing the keyboard focus. Drawing keeps its elements, so the focus stays where
// it was unless its control went away or was disabled (the main button during an install): then
// it moves to the detail's main button, else to the selected game in the list.
function keepingFocus(redraw) {
  const before = document.activeElement;
  const inDetail = !!(before && before.closest('#game-detail'));
  const inList = !!(before && before.closest('#game-list'));
  redraw();
  if (!inDetail && !inList) return;
  if (usable(before) && document.activeElement === before) return;
  for (const selector of [inDetail && '#btn-main', '#game-list .item.on']) {
    const target = selector && document.querySelector(selector);
    if (!usable(target)) continue;
    target.focus({ preventScroll: true });
    if (document.activeElement === target) return;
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
  unsafe: ['Cartella non sicura', 'warn'],
};
const statusLabel = (st) => STATUS[st && st.state] || ['Controllo...', ''];
const gameById = (id) => S.games.find((g) => g.id === id);

async function loadGames() {
  S.loadError = '';
  detailPart('#btn-offline-lib').hidden = true;
  failedPictures.clear();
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
    offerOffline(err, detailPart('#btn-offline-lib'));
  }
}

async function refreshStatus(id) {
  try {
    S.status[id] = await invoke('game_status', { gameId: id });
  } catch (err) {
    S.status[id] = { state: 'error', message: String(err) };
  }
  draw();
  refreshPlan(id);
}

// What an install or update would take, shown beside its button.
async function refreshPlan(id) {
  delete S.plan[id];
  const st = S.status[id];
  if (!st || !['not_installed', 'needs_update'].includes(st.state)) return;
  try {
    S.plan[id] = await invoke('install_plan', { gameId: id });
    draw();
  } catch (_) { /* no figures: the button still works */ }
}

const wholeMB = (bytes) => Math.floor(Number(bytes) / 1048576);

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

// ---------- pictures ----------

// Catalogue pictures come through the launcher, which checks the size their header announces
// before the engine decodes them. A picture that failed is not asked for again until the list is
// loaded anew.
const failedPictures = new Set();
const pictureAddress = (src) => `picture?src=${encodeURIComponent(src)}`;

// Puts the picture `src` into `box`, or `fallback` (text, possibly empty) when there is none or
// it failed; a picture already there stays the same element.
function setPicture(box, src, fallback) {
  const wanted = src && !failedPictures.has(src) ? src : '';
  const img = box.querySelector('img');
  box.dataset.fallback = fallback;
  if (img && img.dataset.src === wanted) return;
  if (!wanted) {
    setText(box, fallback);
    return;
  }
  const next = document.createElement('img');
  next.alt = '';
  next.dataset.src = wanted;
  next.src = pictureAddress(wanted);
  box.replaceChildren(next);
}

// A picture that fails to load gives way to its box's fallback (a thumbnail's two letters).
document.addEventListener('error', (ev) => {
  const img = ev.target;
  if (!(img instanceof HTMLImageElement) || img.dataset.src === undefined) return;
  failedPictures.add(img.dataset.src);
  const box = img.parentElement;
  if (box) box.textContent = box.dataset.fallback || '';
}, true);

// ---------- the game list ----------

function listLine(g) {
  if (S.running[g.id]) return ['In esecuzione', 'ok'];
  const p = S.progress[g.id];
  if (p) return [`Installazione ${Math.round(p.percent)}%`, ''];
  return statusLabel(S.status[g.id]);
}

function makeEntry() {
  const row = document.createElement('div');
  row.setAttribute('role', 'listitem');
  setHTML(row, html`<button type="button" class="item"><span class="thumb"></span>
    <span class="item__t"><span class="item__n"></span><span class="item__s"></span></span></button>`);
  return row;
}

// One stop in the tab order: the selected game; the arrow keys move within the list.
function fillEntry(row, g) {
  const item = row.firstElementChild;
  const on = g.id === S.selected;
  const [label, cls] = listLine(g);
  item.dataset.id = g.id;
  setClass(item, on ? 'item on' : 'item');
  item.tabIndex = on ? 0 : -1;
  if (on) item.setAttribute('aria-current', 'true');
  else item.removeAttribute('aria-current');
  setPicture(item.querySelector('.thumb'), g.icon || g.coverImage, initials(g));
  setText(item.querySelector('.item__n'), g.name ?? '');
  const line = item.querySelector('.item__s');
  setText(line, label);
  setClass(line, cls ? `item__s ${cls}` : 'item__s');
}

const entryOf = (id) => [...$('#game-list').children].find((row) => row.firstElementChild.dataset.id === id);

// The list keeps one entry per game, moved and filled in place.
function drawList() {
  const list = $('#game-list');
  const spare = new Map([...list.children].map((row) => [row.firstElementChild.dataset.id, row]));
  let at = list.firstElementChild;
  for (const g of S.games) {
    const row = spare.get(g.id) || makeEntry();
    spare.delete(g.id);
    fillEntry(row, g);
    if (row === at) at = at.nextElementSibling;
    else list.insertBefore(row, at);
  }
  for (const row of spare.values()) row.remove();
}

// ---------- the detail ----------

function mainButton(g, st) {
  if (S.running[g.id]) return ['In esecuzione', null];
  if (S.progress[g.id]) return ['Installazione...', null];
  // A paused install goes on from what it had downloaded.
  if (S.paused[g.id] && st && ['not_installed', 'needs_update', 'needs_repair'].includes(st.state)) {
    return ['Riprendi', 'install'];
  }
  switch (st && st.state) {
    case 'not_installed': return ['Installa', 'install'];
    case 'ready': case 'offline_ready': return ['Gioca', 'play'];
    case 'needs_update': return ['Aggiorna', 'install'];
    case 'needs_repair': return ['Ripara', 'repair'];
    case 'error': return ['Riprova', 'refresh'];
    // Launch, install and repair refuse the folder: the note says why.
    case 'unsafe': return ['Gioca', null];
    default: return ['Attendere...', null];
  }
}

// Built once and filled by drawing. The page's policy allows no inline styles in markup: the
// bar's width is set from the script.
const DETAIL = html`<div class="empty" hidden>
    <b class="empty__title"></b><p class="empty__text"></p>
    <button type="button" id="btn-retry" class="btn btn--ghost">Riprova</button>
    <button type="button" id="btn-offline-lib" class="btn btn--ghost" hidden>Continua offline</button>
  </div>
  <div class="game" hidden>
    <div class="hero"><div class="hero__picture"></div><h1></h1></div>
    <div class="detail__body">
      <div class="chips"></div>
      <p class="desc"></p>
      <div class="figures">
        <div class="figure"><b></b><span>Ore giocate</span></div>
        <div class="figure"><b></b><span>Installata</span></div>
        <div class="figure"><b></b><span>Ultima versione</span></div>
      </div>
      <div class="actions">
        <button type="button" id="btn-main" class="btn btn--primary btn--lg"></button>
        <button type="button" id="btn-repair" class="btn btn--ghost" data-action="repair" hidden>Ripara</button>
        <button type="button" id="btn-uninstall" class="btn btn--ghost" data-action="uninstall" hidden>Disinstalla</button>
      </div>
      <p class="plan muted" hidden></p>
      <div class="progress" hidden>
        <div class="bar"><div class="bar__fill"></div></div>
        <div class="progress__row"><span class="progress__msg"></span><span class="progress__speed"></span>
          <button type="button" id="btn-pause" class="btn btn--ghost btn--sm" data-action="pause">Pausa</button></div>
      </div>
      <p class="note" hidden></p>
    </div>
  </div>`;

function detailPart(selector) {
  const el = $('#game-detail');
  if (!el.firstElementChild) setHTML(el, DETAIL);
  return el.querySelector(selector);
}

function showProgress(p) {
  const block = detailPart('.progress');
  block.hidden = !p;
  if (!p) return;
  block.querySelector('#btn-pause').disabled = !!p.pausing;
  block.querySelector('.bar__fill').style.width = `${Number(p.percent).toFixed(1)}%`;
  setText(block.querySelector('.progress__msg'), p.message || '');
  setText(block.querySelector('.progress__speed'), p.mbps > 0 ? `${p.mbps.toFixed(1)} MB/s` : '');
}

function drawDetail() {
  const g = gameById(S.selected);
  const empty = detailPart('.empty');
  const game = detailPart('.game');
  empty.hidden = !!g;
  game.hidden = !g;
  if (!g) {
    setText(empty.querySelector('.empty__title'), S.loadError ? 'Impossibile caricare i giochi' : 'Nessun gioco disponibile');
    setText(empty.querySelector('.empty__text'), S.loadError || 'Stiamo preparando i prossimi titoli.');
    return;
  }
  const st = S.status[g.id];
  const [label, cls] = statusLabel(st);
  const [mainLabel, action] = mainButton(g, st);
  const busyNow = S.running[g.id] || S.progress[g.id];
  // An unsafe install folder makes every game unsafe, installed or not.
  const absent = st && st.state === 'unsafe' && st.installed_version == null && !S.offline;
  const known = st && STATUS[st.state] && st.state !== 'not_installed' && st.state !== 'error' && !absent;

  setPicture(game.querySelector('.hero__picture'), g.coverImage, '');
  setText(game.querySelector('.hero h1'), g.name ?? '');
  game.querySelector('.hero h1').title = g.name ?? '';
  const chips = [html`<span class="${cls ? `chip ${cls}` : 'chip'}">${label}</span>`];
  if (g.status) chips.push(html`<span class="chip">${g.status}</span>`);
  for (const t of g.tags || []) chips.push(html`<span class="chip">${t}</span>`);
  setHTML(game.querySelector('.chips'), html`${chips}`);
  setText(game.querySelector('.desc'), g.description || 'Descrizione in arrivo.');
  const figures = game.querySelectorAll('.figure b');
  setText(figures[0], formatPlaytime(S.playtime[g.id]));
  setText(figures[1], st && st.installed_version != null ? `v${st.installed_version}` : '-');
  setText(figures[2], st && st.server_version != null ? `v${st.server_version}` : '-');

  const main = $('#btn-main');
  setText(main, mainLabel);
  // Offline, only what needs no service: playing and uninstalling.
  const blocked = S.offline && (action === 'install' || action === 'repair');
  main.disabled = !action || blocked;
  main.title = blocked ? NOT_OFFLINE : '';
  $('#btn-repair').disabled = S.offline;
  $('#btn-repair').title = S.offline ? NOT_OFFLINE : '';
  if (action) main.dataset.action = action;
  else delete main.dataset.action;
  $('#btn-repair').hidden = !known || !!busyNow || st.state === 'unsafe';
  $('#btn-uninstall').hidden = !known || !!busyNow;
  showProgress(S.progress[g.id]);
  const plan = game.querySelector('.plan');
  const p = action === 'install' && !busyNow ? S.plan[g.id] : null;
  setText(plan, p ? `Download: ${wholeMB(p.downloadBytes)} MB · Spazio richiesto: ${wholeMB(p.diskBytes)} MB` : '');
  plan.hidden = !p;
  const note = game.querySelector('.note');
  const message = st && st.message && st.state !== 'not_installed' ? String(st.message) : '';
  setText(note, message);
  note.hidden = !message;
}

function draw() {
  keepingFocus(() => {
    drawList();
    drawDetail();
  });
  placeToast();
}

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
    delete S.paused[id];
    draw();
    revealProgress(id);
    try {
      await invoke(action === 'install' ? 'install_game' : 'repair_game', { gameId: id });
      toast(`${g.name}: pronto!`);
    } catch (err) {
      // Stopped by the player: what was downloaded waits for "Riprendi".
      const paused = S.progress[id] && S.progress[id].pausing;
      if (paused) S.paused[id] = true;
      toast(err, !paused);
    }
    delete S.progress[id];
    refreshStatus(id);
  } else if (action === 'pause') {
    if (!S.progress[id]) return;
    S.progress[id].pausing = true;
    showProgress(S.progress[id]);
    try {
      await invoke('cancel_install', { gameId: id });
    } catch (err) {
      toast(err, true);
    }
  } else if (action === 'uninstall') {
    const sure = window.confirm(`Vuoi disinstallare ${g.name}?\nVerranno eliminati tutti i file del gioco, compresi eventuali salvataggi salvati nella sua cartella.`);
    if (!sure) return;
    try {
      await invoke('uninstall_game', { gameId: id });
      toast(`${g.name} disinstallato.`);
    } catch (err) {
      toast(err, true);
    }
    if (S.offline) refreshOffline();
    else refreshStatus(id);
  } else if (action === 'play') {
    try {
      await invoke('launch_game', { gameId: id });
      S.running[id] = true;
      draw();
    } catch (err) {
      // A game that could not start may have lost files since its status was asked.
      toast(err, true);
      if (S.offline) refreshOffline();
      else refreshStatus(id);
    }
  }
}

// An install started with its progress block below the fold brings the block into view.
function revealProgress(id) {
  const block = $('#game-detail .progress');
  if (id === S.selected && block && !block.hidden) block.scrollIntoView({ block: 'nearest' });
}

function onProgress(p) {
  if (!p || p.phase === 'done' || p.phase === 'error') return;
  const pausing = S.progress[p.gameId] && S.progress[p.gameId].pausing;
  S.progress[p.gameId] = { percent: p.percent, message: p.message, mbps: p.mbps, pausing };
  const g = gameById(p.gameId);
  if (!g) return;
  // Only the game's list entry, and for the selected game its progress block.
  keepingFocus(() => {
    const row = entryOf(g.id);
    if (row) fillEntry(row, g);
    if (g.id !== S.selected) return;
    if ($('#game-detail .progress').hidden) drawDetail();
    else showProgress(S.progress[g.id]);
  });
}

function onGameExited(id) {
  delete S.running[id];
  draw();
  if (!S.offline) refreshPlaytime(id);
}

function showView(name) {
  for (const b of document.querySelectorAll('.nav [data-view]')) b.classList.toggle('on', b.dataset.view === name);
  $('#view-library').hidden = name !== 'library';
  $('#view-settings').hidden = name !== 'settings';
}
