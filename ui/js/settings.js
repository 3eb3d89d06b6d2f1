'use strict';
// ---------- settings view ----------

async function onSaveDir(ev) {
  ev.preventDefault();
  if (!checkForm(ev.target)) return;
  const input = $('#input-dir');
  try {
    input.value = await invoke('set_install_dir', { path: input.value });
    setMsg($('#settings-msg'), 'Cartella salvata.', 'ok');
    // Offline, the games installed in the new folder; otherwise the catalogue again.
    if (S.offline) refreshOffline();
    else loadGames();
  } catch (err) {
    setMsg($('#settings-msg'), err, 'err');
  }
}

async function onSaveLimit(ev) {
  ev.preventDefault();
  if (!checkForm(ev.target)) return;
  const input = $('#input-limit');
  try {
    const kib = Number(input.value);
    await invoke('set_download_limit', { kibPerSecond: kib });
    if (S.info) S.info.downloadLimitKib = kib;
    setMsg($('#settings-msg'), 'Limite salvato.', 'ok');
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
  if (!checkForm(form)) return;
  const btn = form.querySelector('[type=submit]');
  setMsg($('#settings-msg'), '');
  busy(btn, true, 'Modifica in corso...');
  try {
    const message = await invoke('change_password', { oldPassword: form.old.value, newPassword: form.new.value });
    form.reset();
    setMsg($('#settings-msg'), message, 'ok');
  } catch (err) {
    setMsg($('#settings-msg'), err, 'err');
  } finally {
    busy(btn, false);
  }
}

async function onOpenSite() {
  try { await invoke('open_url', { url: `${S.info ? S.info.baseUrl : ''}/` }); } catch (err) { toast(err, true); }
}
