// End to end in the real window: register, sign in, restart into the program view, sign out.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { Session, Steps } from './webdriver.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const settingsFile = `${process.env.XDG_CONFIG_HOME}/Tandrel/settings.json`;
const visible = (id) => `!document.getElementById('${id}').hidden`;
const text = (id) => `document.getElementById('${id}').textContent`;

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

let s;
try {
  s = await Session.start(driver, binary);

  await step('a first start shows the sign-in view with the version', async () => {
    await s.waitFor(visible('view-auth'), 'the sign-in view');
    assert.equal(await s.run(`return ${text('ver-auth')};`), 'v2.0.0');
    assert.equal(await s.run(`return document.body.classList.contains('is-auth');`), true);
  });

  await step('different passwords are refused on the page', async () => {
    await s.click('[data-tab=register]');
    await s.type('#form-register [name=username]', 'Giulia_E2E');
    await s.type('#form-register [name=password]', 'password-uno');
    await s.type('#form-register [name=password2]', 'password-due');
    await s.click('#form-register [type=submit]');
    await s.waitFor(`${text('auth-msg')} === 'Le due password non coincidono.'`, 'the mismatch message');
  });

  await step('registration leads back to sign-in with the name filled in', async () => {
    await s.type('#form-register [name=password2]', 'password-uno');
    await s.click('#form-register [type=submit]');
    await s.waitFor(`${text('auth-msg')} === 'Account creato. Ora puoi accedere.'`, 'the confirmation');
    assert.equal(await s.run(`return document.querySelector('#form-login [name=username]').value;`), 'Giulia_E2E');
    assert.equal(await s.run(`return document.getElementById('form-register').hidden;`), true);
  });

  await step('a wrong password shows the service message', async () => {
    await s.type('#form-login [name=password]', 'sbagliata');
    await s.click('#form-login [type=submit]');
    await s.waitFor(`${text('auth-msg')} === 'Nome utente o password non corretti.'`, 'the refusal');
  });

  await step('signing in enters the program view', async () => {
    await s.type('#form-login [name=username]', '  giulia_e2e ');
    await s.type('#form-login [name=password]', 'password-uno');
    await s.click('#form-login [type=submit]');
    await s.waitFor(visible('view-app'), 'the program view');
    assert.equal(await s.run(`return ${text('user-name')};`), 'Giulia_E2E');
    await s.waitFor(`/^[0-9]+$/.test(${text('online-count')})`, 'the online count');
    const stored = JSON.parse(readFileSync(settingsFile, 'utf8'));
    assert.equal(stored.username, 'Giulia_E2E');
    assert.match(stored.token, /^[0-9a-f]{64}$/);
  });

  await step('a restarted launcher lands in the program view', async () => {
    await s.end();
    s = await Session.start(driver, binary);
    await s.waitFor(visible('view-app'), 'the program view');
    assert.equal(await s.run(`return document.getElementById('view-auth').hidden;`), true);
    assert.equal(await s.run(`return ${text('user-name')};`), 'Giulia_E2E');
  });

  await step('signing out returns to the sign-in view and forgets the session', async () => {
    await s.click('#btn-logout');
    await s.waitFor(visible('view-auth'), 'the sign-in view');
    const stored = JSON.parse(readFileSync(settingsFile, 'utf8'));
    assert.equal(stored.token, null);
    assert.equal(stored.username, null);
  });
} catch (err) {
  steps.error(err);
} finally {
  await steps.finish(s);
}
