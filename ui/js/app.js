'use strict';
// Start-up: every control wired to its routine, then the first view.

// ---------- start-up ----------

function wire() {
  wireFieldChecks();
  for (const tab of document.querySelectorAll('.tabs [data-tab]')) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  $('#form-login').addEventListener('submit', onLogin);
  $('#form-register').addEventListener('submit', onRegister);
  $('#btn-logout').addEventListener('click', onLogout);
  $('#btn-offline').addEventListener('click', enterOffline);
  $('#btn-online').addEventListener('click', onOnlineRetry);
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
    if (ev.target.closest('#btn-offline-lib')) { enterOffline(); return; }
    const btn = ev.target.closest('[data-action]');
    if (btn && !btn.disabled) runAction(btn.dataset.action, S.selected);
  });
  window.tandrel.listen('install-progress', onProgress);
  window.tandrel.listen('game-exited', onGameExited);
  $('#form-dir').addEventListener('submit', onSaveDir);
  $('#form-limit').addEventListener('submit', onSaveLimit);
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
    $('#input-limit').value = S.info.downloadLimitKib || 0;
    const name = await invoke('session');
    if (name) { enterApp(name); return; }
    await signInPictures();
    showAuth();
  } catch (err) {
    await signInPictures();
    showAuth();
    setMsg($('#auth-msg'), err, 'err');
    offerOffline(err, $('#btn-offline'));
  }
}

start();
