'use strict';
// Playing offline: the installed games, started without the service.

// Offers "Continua offline" with an unreachable service's text, when games are installed.
async function offerOffline(err, button) {
  button.hidden = true;
  if (String(err) !== UNREACHABLE) return;
  try {
    S.offlineGames = await invoke('offline_games');
    button.hidden = S.offlineGames.length === 0;
  } catch (_) { /* nothing to offer */ }
}

// What needs the service, disabled while offline.
const offlineBlocked = () => [$('#form-pass [type=submit]'), $('#btn-check-update'), $('#btn-update')];

function enterOffline() {
  S.offline = true;
  document.body.classList.remove('is-auth');
  $('#view-auth').hidden = true;
  $('#view-app').hidden = false;
  $('#offline-banner').hidden = false;
  $('#update-banner').hidden = true;
  clearInterval(S.onlineTimer);
  $('#online-count').textContent = '-';
  for (const el of offlineBlocked()) {
    el.disabled = true;
    el.title = NOT_OFFLINE;
  }
  showView('library');
  showOfflineGames(S.offlineGames || []);
}

// The installed games with the state found on the disk: ready ones play, a folder another account
// could change says so, the others wait for the service to be repaired.
function showOfflineGames(games) {
  S.loadError = '';
  S.games = games.map(({ state, message, ...game }) => game);
  S.status = {};
  for (const g of games) {
    const state = { ready: 'offline_ready', unsafe: 'unsafe' }[g.state] || 'needs_repair';
    S.status[g.id] = {
      state,
      installed_version: null,
      server_version: null,
      message: g.message ?? null,
    };
  }
  if (!S.games.some((g) => g.id === S.selected)) S.selected = S.games.length ? S.games[0].id : null;
  draw();
}

// After an uninstall, or a game that would not start: the list again, from the disk.
async function refreshOffline() {
  try {
    showOfflineGames(await invoke('offline_games'));
  } catch (err) {
    toast(err, true);
  }
}

function leaveOffline() {
  S.offline = false;
  $('#offline-banner').hidden = true;
  for (const el of offlineBlocked()) {
    el.disabled = false;
    el.title = '';
  }
}

// "Riprova": the normal library as soon as the service answers.
async function onOnlineRetry() {
  const btn = $('#btn-online');
  busy(btn, true, 'Connessione...');
  try {
    const name = await invoke('session');
    leaveOffline();
    if (name) {
      enterApp(name);
    } else {
      showAuth();
    }
  } catch (err) {
    toast(err, true);
  } finally {
    busy(btn, false);
  }
}
