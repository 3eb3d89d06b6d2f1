'use strict';
// The sign-in and registration view.

function showAuth() {
  document.body.classList.add('is-auth');
  $('#view-app').hidden = true;
  $('#view-auth').hidden = false;
  // The keyboard starts on the first field still to fill in.
  const form = $('#form-login').hidden ? $('#form-register') : $('#form-login');
  const fields = [...form.querySelectorAll('input')];
  (fields.find((f) => !f.value) || fields[0]).focus();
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

// ---------- sign-in view ----------

async function onLogin(ev) {
  ev.preventDefault();
  const form = ev.target;
  if (!checkForm(form)) return;
  const btn = form.querySelector('[type=submit]');
  setMsg($('#auth-msg'), '');
  $('#btn-offline').hidden = true;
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
    offerOffline(err, $('#btn-offline'));
  } finally {
    busy(btn, false);
  }
}

async function onRegister(ev) {
  ev.preventDefault();
  const form = ev.target;
  setMsg($('#auth-msg'), '');
  if (!checkForm(form)) return;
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
  if (S.offline) leaveOffline();
  S.user = null;
  S.status = {};
  S.playtime = {};
  clearInterval(S.onlineTimer);
  S.onlineTimer = null;
  showAuth();
}
