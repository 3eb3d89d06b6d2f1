// End to end in the real window: the keyboard, the confirmation box and the layout at the
// smallest and largest sizes a player uses.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Session, Steps } from './webdriver.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const cli = binary.replace(/BraskLauncher$/, 'tandrel-cli');
const text = (css) => `(document.querySelector(${JSON.stringify(css)}) || {}).textContent`;
// Keys for the dialog go through the display, as a player's would: the page is waiting.
const xKeys = (...keys) => execFileSync(binary.replace(/BraskLauncher$/, 'tests/x_keys'), keys);
const ARROW_DOWN = '\uE015';
const ARROW_UP = '\uE013';

execFileSync(cli, ['register', JSON.stringify({ username: 'Tea', password: 'segreta123', email: '' })]);
execFileSync(cli, ['login', JSON.stringify({ username: 'tea', password: 'segreta123' })]);

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

// The X windows titled "Tandrel": the main window, and the dialog while one is open.
const tandrelWindows = () =>
  execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).split('\n').filter((l) => /"Tandrel"/.test(l)).length;

// Whatever overflows sideways: the document, or any element wider inside than its box.
const OVERFLOW = `
  const out = [];
  if (document.documentElement.scrollWidth > innerWidth) out.push('document ' + document.documentElement.scrollWidth);
  for (const el of document.querySelectorAll('body *')) {
    if (el.offsetParent === null || el.matches('svg *')) continue;
    const style = getComputedStyle(el);
    if (el.scrollWidth > el.clientWidth + 1 && style.overflowX !== 'visible' && !(el.matches('.item__n, #user-name, .progress__msg')))
      out.push((el.id || el.className || el.tagName) + ' ' + el.scrollWidth + '>' + el.clientWidth);
    const box = el.getBoundingClientRect();
    if (box.right > innerWidth + 1) out.push((el.id || el.className || el.tagName) + ' right ' + Math.round(box.right));
  }
  return out;`;
// Figures, chips and the online pill drawn over more than one line of text.
const BROKEN_FIGURES = `
  const lines = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    // A new line starts below the bottom of the one before.
    let count = 0;
    let bottom = -Infinity;
    for (const r of [...range.getClientRects()].filter((r) => r.height >= 10).sort((a, b) => a.top - b.top)) {
      if (r.top >= bottom - 2) {
        count++;
        bottom = r.bottom;
      } else {
        bottom = Math.max(bottom, r.bottom);
      }
    }
    return count;
  };
  return [...document.querySelectorAll('.figure b, .figure span, .chip, .pill')]
    .filter((el) => el.offsetParent !== null && lines(el) > 1)
    .map((el) => el.textContent);`;

const openDialogText = async () => {
  try { return await s.cmd('GET', '/alert/text'); } catch { return null; }
};

// Clicks "Disinstalla" and waits until the dialog window is on screen and has the keyboard.
async function openUninstallDialog() {
  await s.run(`setTimeout(() => document.getElementById('btn-uninstall').click(), 0);`);
  await s.waitFor(openDialogText, 'the dialog', 5000);
  await s.waitFor(async () => tandrelWindows() === 2, 'the dialog window', 5000);
}

// The dialog takes the keyboard a moment after it shows: the keys are pressed again until it
// has closed (while it is open, the page behind it takes no keys).
async function pressUntilClosed(...keys) {
  for (let attempt = 0; attempt < 20 && tandrelWindows() > 1; ++attempt) {
    xKeys(...keys);
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.equal(tandrelWindows(), 1, 'the dialog has closed');
}

async function resize(width, height) {
  await s.cmd('POST', '/window/rect', { width, height });
  await s.waitFor(`innerWidth === ${width} && innerHeight === ${height}`, `a ${width} by ${height} window`);
}

let s;
try {
  s = await Session.start(driver, binary, 30000, { unhandledPromptBehavior: 'ignore' });
  await s.waitFor(`[...document.querySelectorAll('#game-list .item__s')].length === 3 &&
    [...document.querySelectorAll('#game-list .item__s')].every((e) => e.textContent === 'Non installato')`, 'the library');

  await step('the arrow keys move through the game list', async () => {
    await s.run(`document.querySelector('#game-list .item.on').focus();`);
    await s.keys(ARROW_DOWN, ARROW_DOWN);
    await s.waitFor(`${text('#game-detail .hero h1')} === 'Labirinto di Brace'`, 'the third game');
    assert.equal(await s.run(`return document.activeElement.dataset.id;`), 'labirinto-di-brace');
    await s.keys(ARROW_UP);
    await s.waitFor(`${text('#game-detail .hero h1')} === 'Forgia Rossa'`, 'the second game');
    assert.equal(await s.run(`return document.activeElement.dataset.id;`), 'forgia-rossa');
  });

  await step('the focus stays put while an install reports its progress', async () => {
    // Every focus change during the install is written down.
    await s.run(`window.__focus = []; window.__events = 0;
      window.tandrel.listen('install-progress', () => { window.__events++; });
      setInterval(() => window.__focus.push(document.activeElement.dataset.id || document.activeElement.id || document.activeElement.tagName), 20);`);
    await s.run(`document.querySelector('#game-list .item.on').focus();`);
    await s.run(`document.getElementById('btn-main').click();`);
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the play button', 60000);
    const seen = await s.run(`return [...new Set(window.__focus)];`);
    assert.ok(await s.run(`return window.__events;`) > 2, 'progress events arrived');
    assert.deepEqual(seen, ['forgia-rossa']);
  });

  await step('the confirmation box is the launcher\'s own, in Italian, and can be declined', async () => {
    await openUninstallDialog();
    assert.equal(await s.cmd('GET', '/alert/text'),
      'Vuoi disinstallare Forgia Rossa?\nVerranno eliminati tutti i file del gioco, compresi eventuali salvataggi salvati nella sua cartella.');
    await pressUntilClosed('Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await s.run(`return ${text('#btn-main')};`), 'Gioca');
  });

  await step('the confirmation box can be accepted from the keyboard', async () => {
    await openUninstallDialog();
    // Return would answer "Annulla", where the focus starts; Alt+C is "Conferma".
    await pressUntilClosed('Alt_L+c');
    await s.waitFor(`${text('#toast')} === 'Forgia Rossa disinstallato.'`, 'the uninstall');
    await s.waitFor(`${text('#btn-main')} === 'Installa'`, 'the install button');
  });

  for (const [width, height] of [[800, 600], [2560, 1440]]) {
    await step(`at ${width} by ${height} nothing overflows sideways and no figure breaks`, async () => {
      await resize(width, height);
      for (const view of ['library', 'settings']) {
        await s.click(`.nav [data-view=${view}]`);
        assert.deepEqual(await s.run(OVERFLOW), [], `${view} view`);
        assert.deepEqual(await s.run(BROKEN_FIGURES), [], `${view} view`);
      }
      await s.click('.nav [data-view=library]');
    });
  }

  await step('the hero grows with a tall window and keeps 240 px in the default one', async () => {
    assert.ok(await s.run(`return document.querySelector('.hero').offsetHeight;`) > 300);
    await resize(1280, 760);
    assert.equal(await s.run(`return document.querySelector('.hero').offsetHeight;`), 240);
  });

  await step('signed out, the user name field has the focus and the registration card fits', async () => {
    await s.click('#btn-logout');
    await s.waitFor(`!document.getElementById('view-auth').hidden`, 'the sign-in view');
    await s.waitFor(`document.activeElement === document.querySelector('#form-login [name=username]')`, 'the focus');
    await s.click('.tabs [data-tab=register]');
    const bottom = await s.run(`return document.querySelector('.auth__foot').getBoundingClientRect().bottom;`);
    assert.ok(bottom <= 760, `the footer ends at ${bottom}`);
    await resize(800, 600);
    assert.deepEqual(await s.run(OVERFLOW), []);
  });

  await step('form checks speak Italian', async () => {
    await s.type('#form-register [name=username]', 'ab');
    const message = await s.run(`const f = document.querySelector('#form-register [name=username]');
      f.reportValidity(); return f.validationMessage;`);
    assert.equal(message, 'Usa almeno 3 caratteri (ora 2).');
  });
} catch (err) {
  steps.error(err);
} finally {
  await steps.finish(s);
}
