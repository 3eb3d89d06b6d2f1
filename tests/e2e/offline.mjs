// End to end in the real window: playing offline. A stored session and the service stopped:
// "Continua offline", a demo game played to its end, what needs the service disabled, then
// "Riprova" with the service back reaches the normal library.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { Session, Steps } from './webdriver.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const cli = binary.replace(/BraskLauncher$/, 'tandrel-cli');
const port = Number(process.env.SERVICE_PORT);
const text = (css) => `(document.querySelector(${JSON.stringify(css)}) || {}).textContent`;
const visible = (css) => `!document.querySelector(${JSON.stringify(css)}).hidden`;

// Whether something answers on the service's port.
const listening = () => new Promise((resolve) => {
  const socket = createConnection({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
  socket.on('error', () => resolve(false));
});
async function until(want, what) {
  for (let i = 0; i < 100; i++) {
    if (await listening() === want) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the service did not ${what}`);
}

execFileSync(cli, ['register', JSON.stringify({ username: 'Ada', password: 'segreta123', email: '' })]);
execFileSync(cli, ['login', JSON.stringify({ username: 'ada', password: 'segreta123' })]);
execFileSync(cli, ['get_games']);  // the catalogue is kept from here
for (const id of ['astro-drift', 'forgia-rossa']) execFileSync(cli, ['install_game', JSON.stringify({ gameId: id })]);
// The second game loses its program: offline it can be neither played nor repaired.
const games = `${process.env.XDG_DATA_HOME}/Tandrel/Games`;
const record = JSON.parse(readFileSync(`${games}/forgia-rossa/install.json`, 'utf8'));
rmSync(`${games}/forgia-rossa/${record.executable}`);
// The service goes away.
process.kill(-Number(process.env.SERVICE_PGID), 'SIGTERM');
await until(false, 'stop');

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

let s;
let service;
try {
  s = await Session.start(driver, binary);

  await step('the sign-in view offers to go on offline', async () => {
    await s.waitFor(visible('#btn-offline'), '"Continua offline"', 30000);
    assert.equal(await s.run(`return ${text('#auth-msg')};`), 'Server non raggiungibile. Controlla la connessione.');
    assert.equal(await s.run(`return ${text('#btn-offline')};`), 'Continua offline');
  });

  await step('the offline library lists the installed games', async () => {
    await s.click('#btn-offline');
    await s.waitFor(visible('#offline-banner'), 'the offline banner');
    assert.equal(await s.run(`return ${text('#offline-banner span')};`), 'Sei offline: il tempo di gioco non viene conteggiato.');
    const names = await s.run(`return [...document.querySelectorAll('#game-list .item__n')].map((e) => e.textContent);`);
    assert.deepEqual(names, ['Astro Drift', 'Forgia Rossa']);
    assert.equal(await s.run(`return ${text('#online-count')};`), '-');
  });

  await step('a game plays to its end offline', async () => {
    await s.click('#game-list .item[data-id="astro-drift"]');
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the play button');
    await s.click('#btn-main');
    await s.waitFor(`${text('#btn-main')} === 'In esecuzione'`, 'the running state');
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the end of the game', 30000);
  });

  await step('what needs the service is disabled', async () => {
    await s.click('#game-list .item[data-id="forgia-rossa"]');
    await s.waitFor(`${text('#btn-main')} === 'Ripara'`, 'the repair button');
    const main = await s.run(`const b = document.getElementById('btn-main'); return [b.disabled, b.title];`);
    assert.deepEqual(main, [true, 'Non disponibile offline']);
    await s.click('.nav [data-view=settings]');
    await s.waitFor(visible('#view-settings'), 'the settings view');
    const blocked = await s.run(`return ['#form-pass [type=submit]', '#btn-check-update'].map((c) => {
      const b = document.querySelector(c); return [b.disabled, b.title]; });`);
    assert.deepEqual(blocked, [[true, 'Non disponibile offline'], [true, 'Non disponibile offline']]);
    await s.click('.nav [data-view=library]');
  });

  await step('"Riprova" with the service back reaches the normal library', async () => {
    service = spawn(process.env.SERVE, [String(port), process.env.SERVICE_DIR], { detached: true, stdio: 'ignore' });
    await until(true, 'start again');
    await s.click('#btn-online');
    await s.waitFor(`document.getElementById('offline-banner').hidden`, 'the banner gone');
    await s.waitFor(`document.querySelectorAll('#game-list .item').length === 3`, 'the whole catalogue');
    assert.equal(await s.run(`return document.getElementById('btn-check-update').disabled;`), false);
    await s.waitFor(`${text('#online-count')} !== '-'`, 'the online count');
  });

  await step('a library that cannot load its list offers the same', async () => {
    process.kill(-service.pid, 'SIGTERM');
    service = null;
    await until(false, 'stop again');
    await s.run('loadGames(); return true;');
    await s.waitFor(visible('#btn-offline-lib'), '"Continua offline" in the library');
    assert.equal(await s.run(`return ${text('#game-detail .empty__title')};`), 'Impossibile caricare i giochi');
    await s.click('#btn-offline-lib');
    await s.waitFor(visible('#offline-banner'), 'the offline banner again');
    await s.waitFor(`document.querySelectorAll('#game-list .item').length === 2`, 'the installed games');
  });
} finally {
  if (service) process.kill(-service.pid, 'SIGTERM');
  await steps.finish(s);
}
