// End to end in the real window: install and play a demo game, then the settings view: the
// install folder, the password and the launcher update check.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { Session, Steps } from './webdriver.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const cli = binary.replace(/BraskLauncher$/, 'tandrel-cli');
const text = (css) => `(document.querySelector(${JSON.stringify(css)}) || {}).textContent`;
const visible = (css) => `!document.querySelector(${JSON.stringify(css)}).hidden`;

execFileSync(cli, ['register', JSON.stringify({ username: 'Nico', password: 'segreta123', email: 'nico@example.com' })]);
execFileSync(cli, ['login', JSON.stringify({ username: 'nico', password: 'segreta123' })]);
// A newer launcher is published; the window only announces it here.
writeFileSync(`${process.env.SERVICE_WWW}/launcher_version.json`, JSON.stringify({
  version: '2.0.1',
  downloadUrl: `${process.env.TANDREL_BASE_URL}/launcher/tandrel-launcher-2.0.1.zip`,
  changelog: ['Avvio piu rapido'],
}));

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

let s;
try {
  s = await Session.start(driver, binary);

  await step('the newer launcher is announced on entry', async () => {
    await s.waitFor(visible('#update-banner'), 'the banner');
    assert.equal(await s.run(`return ${text('#update-text')};`), 'Nuova versione 2.0.1 disponibile.');
  });

  await step('a game installs and plays until it ends', async () => {
    await s.waitFor(`${text('#btn-main')} === 'Installa'`, 'the install button');
    await s.click('#btn-main');
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the play button', 60000);
    await s.click('#btn-main');
    await s.waitFor(`${text('#btn-main')} === 'In esecuzione'`, 'the running state');
    assert.equal(await s.run(`return document.getElementById('btn-main').disabled;`), true);
    assert.equal(await s.run(`return ${text('#game-list .item.on .item__s')};`), 'In esecuzione');
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the end of the game', 30000);
    assert.equal(await s.run(`return ${text('#game-detail .figure:nth-child(1) b')};`), '0 min');
    assert.equal(await s.run(`return ${text('#game-list .item.on .item__s')};`), 'Pronto');
  });

  await step('the download limit is saved and shown again', async () => {
    await s.click('.nav [data-view=settings]');
    await s.waitFor(visible('#view-settings'), 'the settings view');
    assert.equal(await s.run(`return document.getElementById('input-limit').value;`), '0');
    await s.type('#input-limit', '512');
    await s.click('#form-limit [type=submit]');
    await s.waitFor(`${text('#settings-msg')} === 'Limite salvato.'`, 'the confirmation');
    assert.equal(await s.run(`return (async () => (await window.tandrel.invoke('app_info')).downloadLimitKib)();`), 512);
    await s.type('#input-limit', '0');
    await s.click('#form-limit [type=submit]');
    await s.waitFor(`${text('#settings-msg')} === 'Limite salvato.'`, 'the limit taken away');
  });

  await step('a new install folder shows the game as not installed there', async () => {
    await s.click('.nav [data-view=settings]');
    await s.waitFor(visible('#view-settings'), 'the settings view');
    const folder = `${process.env.XDG_DATA_HOME}/Altri giochi`;
    await s.type('#input-dir', `  ${folder}  `);
    await s.click('#form-dir [type=submit]');
    await s.waitFor(`${text('#settings-msg')} === 'Cartella salvata.'`, 'the confirmation');
    assert.equal(await s.run(`return document.getElementById('input-dir').value;`), folder);
    await s.waitFor(`${text('#game-list .item__s')} === 'Non installato'`, 'the first game not installed there');
  });

  await step('the password changes', async () => {
    await s.type('#form-pass [name=old]', 'sbagliata');
    await s.type('#form-pass [name=new]', 'nuovissima1');
    await s.click('#form-pass [type=submit]');
    await s.waitFor(`${text('#settings-msg')} === 'La password attuale non e corretta.'`, 'the refusal');
    await s.type('#form-pass [name=old]', 'segreta123');
    await s.type('#form-pass [name=new]', 'nuovissima1');
    await s.click('#form-pass [type=submit]');
    await s.waitFor(`${text('#settings-msg')} === 'Password cambiata.'`, 'the confirmation');
  });

  await step('checking for updates shows the banner; without one it says so', async () => {
    await s.click('#btn-check-update');
    await s.waitFor(visible('#update-banner'), 'the banner');
    writeFileSync(`${process.env.SERVICE_WWW}/launcher_version.json`, '{"version":"2.0.0","downloadUrl":""}');
    await s.click('#btn-check-update');
    await s.waitFor(`${text('#settings-msg')} === "Hai gia l'ultima versione."`, 'the message');
    assert.equal(await s.run(`return document.getElementById('update-banner').hidden;`), true);
  });
} catch (err) {
  steps.error(err);
} finally {
  await steps.finish(s);
}
