// End to end in the real window: a signed-in player sees the demo catalogue and a game's details.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync } from 'node:fs';
import { Session, Steps } from './webdriver.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const cli = binary.replace(/BraskLauncher$/, 'tandrel-cli');
const text = (css) => `(document.querySelector(${JSON.stringify(css)}) || {}).textContent`;

// The account is made and signed in through the command line, on the same settings file.
execFileSync(cli, ['register', JSON.stringify({ username: 'Lia', password: 'segreta123', email: '' })]);
execFileSync(cli, ['login', JSON.stringify({ username: 'lia', password: 'segreta123' })]);

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

let s;
try {
  s = await Session.start(driver, binary);

  await step('the three demo games are listed as not installed', async () => {
    await s.waitFor(`document.querySelectorAll('#game-list .item').length === 3`, 'three games');
    await s.waitFor(`[...document.querySelectorAll('#game-list .item__s')].every((e) => e.textContent === 'Non installato')`,
      'their status lines');
    const names = await s.run(`return [...document.querySelectorAll('#game-list .item__n')].map((e) => e.textContent);`);
    assert.deepEqual(names, ['Astro Drift', 'Forgia Rossa', 'Labirinto di Brace']);
  });

  await step('the first game is selected with its details', async () => {
    assert.equal(await s.run(`return ${text('#game-detail .hero h1')};`), 'Astro Drift');
    assert.equal(await s.run(`return ${text('#btn-main')};`), 'Installa');
    // What the install takes, before it starts.
    await s.waitFor(`/^Download: \\d+ MB · Spazio richiesto: \\d+ MB$/.test(${text('#game-detail .plan')})`,
      'the download and space figures');
  });

  await step('selecting another game shows its details', async () => {
    await s.click('#game-list .item[data-id="labirinto-di-brace"]');
    await s.waitFor(`${text('#game-detail .hero h1')} === 'Labirinto di Brace'`, 'the heading');
    await s.waitFor(`${text('#game-detail .figure:nth-child(3) b')} === 'v2.0.0'`, 'the published version');
    const chips = await s.run(`return [...document.querySelectorAll('#game-detail .chip')].map((e) => e.textContent);`);
    assert.deepEqual(chips, ['Non installato', 'Disponibile', 'Puzzle', 'Avventura']);
    assert.match(await s.run(`return ${text('#game-detail .desc')};`), /^Un labirinto che cambia/);
    assert.equal(await s.run(`return ${text('#game-detail .figure:nth-child(1) b')};`), '0 min');
    assert.equal(await s.run(`return document.getElementById('btn-uninstall').hidden;`), true);
  });
  await step('installing a game ends on "Gioca"', async () => {
    await s.click('#btn-main');
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the play button', 60000);
    await s.waitFor(`${text('#toast')} === 'Labirinto di Brace: pronto!'`, 'the toast');
    assert.equal(await s.run(`return ${text('#game-list .item.on .item__s')};`), 'Pronto');
    assert.equal(await s.run(`return ${text('#game-detail .figure:nth-child(2) b')};`), 'v2.0.0');
    assert.equal(await s.run(`return document.getElementById('btn-uninstall').hidden;`), false);
  });
  await step('a game folder others may write is shown as unsafe, with no way to play it', async () => {
    const folder = `${process.env.XDG_DATA_HOME}/Tandrel/Games/labirinto-di-brace`;
    chmodSync(folder, 0o777);
    try {
      const unsafe = 'non e sicura: appartiene a un altro utente o altri utenti possono modificarla.';
      await s.click('#btn-main');
      await s.waitFor(`(${text('#toast')} || '').endsWith(${JSON.stringify(unsafe)})`, 'the refusal');
      await s.waitFor(`${text('#game-list .item.on .item__s')} === 'Cartella non sicura'`, 'the status line');
      assert.ok((await s.run(`return ${text('#game-detail .note')};`)).endsWith(unsafe));
      assert.equal(await s.run(`return document.getElementById('btn-main').disabled;`), true);
      assert.equal(await s.run(`return document.getElementById('btn-repair').hidden;`), true);
    } finally {
      chmodSync(folder, 0o755);
    }
  });
} catch (err) {
  steps.error(err);
} finally {
  await steps.finish(s);
}
