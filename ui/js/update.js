'use strict';
// The launcher update banner.

// ---------- launcher update ----------

async function checkUpdate(announce) {
  try {
    S.update = await invoke('check_launcher_update');
    if (S.update) {
      showUpdateBanner();
    } else {
      $('#update-banner').hidden = true;
      if (announce) setMsg($('#settings-msg'), "Hai gia l'ultima versione.", 'ok');
    }
  } catch (err) {
    if (announce) setMsg($('#settings-msg'), err, 'err');
  }
}

function showUpdateBanner() {
  // A launcher installed by the package manager is updated by the system: the banner says so.
  const bySystem = S.info && S.info.selfUpdate === false;
  $('#update-text').textContent = `Nuova versione ${S.update.version} disponibile.` +
    (bySystem ? ' Si installa con gli aggiornamenti del sistema.' : '');
  $('#btn-update').hidden = bySystem;
  $('#update-banner').hidden = false;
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
    // The banner goes back to the offer, not to the last progress report.
    if (S.update) showUpdateBanner();
  }
}

function onUpdateProgress(p) {
  const percent = p && p.percent != null ? Math.round(p.percent) : 0;
  $('#update-text').textContent = `${p.message} ${percent}%`;
}
