// End to end in the real window: the keyboard, the confirmation box, the layout at the smallest
// and largest sizes a player uses, the form checks, and texts readable on what is behind them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Session, Steps } from './webdriver.mjs';
import { keys as xKeys, lowContrast, press, screenColour, screenWindows, tabRound, tandrelWindows as windows } from './player.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const cli = binary.replace(/BraskLauncher$/, 'tandrel-cli');
const text = (css) => `(document.querySelector(${JSON.stringify(css)}) || {}).textContent`;
const ARROW_DOWN = '\uE015';
const ARROW_UP = '\uE013';

execFileSync(cli, ['register', JSON.stringify({ username: 'Tea', password: 'segreta123', email: '' })]);
execFileSync(cli, ['login', JSON.stringify({ username: 'tea', password: 'segreta123' })]);

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

// The X windows titled "Tandrel": the main window, and the dialog while one is open.
const tandrelWindows = () => windows().length;
// Every text the page draws, for the contrast checks.
const TEXTS = 'button, label, span, p, b, h1, h2, .chip, .msg, .field-msg';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every Tab stop of one round is on screen and shows its focus ring.
async function assertTabRound(what) {
  const stops = await tabRound(s);
  assert.ok(stops.at(-1).back, `${what}: the round comes back`);
  assert.deepEqual(stops.filter((stop) => !stop.shown).map((stop) => stop.what), [], what);
}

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

  await step('a running game\'s disabled button and every other text read at 4.5:1 or more', async () => {
    assert.deepEqual(await lowContrast(s, TEXTS), [], 'the library');
    await s.run(`document.getElementById('btn-main').click();`);
    await s.waitFor(`${text('#btn-main')} === 'In esecuzione'`, 'the running game');
    await sleep(300);
    assert.deepEqual(await lowContrast(s, TEXTS), [], 'while it runs');
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the end of the game', 30000);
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

  await step('every Tab stop is on screen with its focus ring, in the library and the settings', async () => {
    await s.run(`document.querySelector('#game-list .item.on').focus();`);
    await assertTabRound('library');
    await s.click('.nav [data-view=settings]');
    await s.run(`document.getElementById('input-dir').focus();`);
    await assertTabRound('settings');
    assert.deepEqual(await lowContrast(s, TEXTS), [], 'the settings');
    await s.click('.nav [data-view=library]');
  });

  await step('the context menu of a text field is dark', async () => {
    await s.click('.nav [data-view=settings]');
    const before = new Set(screenWindows());
    await press(s, '#input-dir', { button: 3, holdMs: 50 });
    const viewable = (line) => /IsViewable/.test(execFileSync('xwininfo', ['-id', line.trim().split(' ')[0]], { encoding: 'utf8' }));
    const menu = await s.waitFor(async () => screenWindows().find((line) => !before.has(line) && !/ 1x1\+/.test(line) && viewable(line)),
      'the menu', 5000);
    const [, w, h, x, y] = menu.match(/ (\d+)x(\d+)\+(-?\d+)\+(-?\d+)/).map(Number);
    await sleep(300);
    assert.equal(screenColour(x + 4, y + 4, w - 8, h - 8), '#160f11');
    xKeys('Escape');
    const id = menu.trim().split(' ')[0];
    await s.waitFor(async () => !/IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })), 'the menu closed', 5000);
    await s.click('.nav [data-view=library]');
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

  await step('at 800 by 600 the way to an account and "Crea account" need no scrolling', async () => {
    // Each tab, and its controls that must be in view; measured where they are with the card
    // scrolled to its top (a click may have scrolled it).
    const cases = [
      ['login', ['.tabs [data-tab=register]', '#form-login [type=submit]']],
      ['register', ['#form-register [type=submit]']],
    ];
    for (const [tab, controls] of cases) {
      await s.click(`.tabs [data-tab=${tab}]`);
      const boxes = await s.run(`const scrolled = document.getElementById('view-auth').scrollTop;
        return ${JSON.stringify(controls)}.map((css) => {
          const r = document.querySelector(css).getBoundingClientRect();
          return [css, r.height > 0 ? Math.round(r.bottom + scrolled) : null];
        });`);
      for (const [css, bottom] of boxes) assert.ok(bottom !== null && bottom <= 600, `${css} ends at ${bottom}`);
    }
  });

  await step('the sign-in and registration views read at 4.5:1 with every Tab stop shown', async () => {
    assert.deepEqual(await lowContrast(s, TEXTS), [], 'registration');
    await s.run(`document.querySelector('#form-register [name=username]').focus();`);
    await assertTabRound('registration');
    await s.click('.tabs [data-tab=login]');
    assert.deepEqual(await lowContrast(s, TEXTS), [], 'sign-in');
    await s.run(`document.querySelector('#form-login [name=username]').focus();`);
    await assertTabRound('sign-in');
  });

  await step('form checks trim first, say what is wrong, below the field and readable', async () => {
    await s.click('.tabs [data-tab=register]');
    const cases = [
      // field, typed, text shown below it
      ['username', '  ab ', 'Usa almeno 3 caratteri (ora 2).'],
      ['username', 'ma rio', 'Gli spazi non sono ammessi: usa solo lettere, numeri e underscore.'],
      ['username', 'mario!', 'Il carattere "!" non e ammesso: usa solo lettere, numeri e underscore.'],
      ['username', '', 'Compila questo campo.'],
      ['email', 'mario', 'Manca la chiocciola (@), come in mario@esempio.it.'],
      ['email', 'mario@', 'Manca il dominio dopo la chiocciola (@), come in mario@esempio.it.'],
      ['email', '@esempio.it', 'Manca il nome prima della chiocciola (@), come in mario@esempio.it.'],
      ['email', 'ma rio@esempio.it', "L'indirizzo email non puo contenere spazi."],
      ['password', 'corta', 'Usa almeno 8 caratteri (ora 5).'],
    ];
    for (const [field, typed, expected] of cases) {
      await s.type(`#form-register [name=${field}]`, typed);
      await s.click('#form-register [type=submit]');
      const shown = await s.run(`const f = document.querySelector('#form-register [name=${field}]');
        const m = f.nextElementSibling;
        return m && m.classList.contains('field-msg') && !m.hidden ? m.textContent : null;`);
      assert.equal(shown, expected, `${field} "${typed}"`);
    }
    // Below its field, clear of its label, readable on the card; nothing was sent.
    const [label, input, message] = await s.run(`const f = document.querySelector('#form-register [name=password]');
      const m = f.nextElementSibling;
      const box = (e) => { const r = e.getBoundingClientRect(); return [r.top, r.bottom]; };
      const range = document.createRange();
      range.selectNodeContents(f.parentElement.firstChild);
      return [box(range), box(f), box(m)];`);
    assert.ok(message[0] >= input[1] && label[1] <= input[0], `label ${label}, field ${input}, text ${message}`);
    assert.deepEqual(await lowContrast(s, '.field-msg'), []);
    assert.equal(await s.run(`return ${text('#auth-msg')};`), '');
  });

  await step('a user name typed with spaces around it is registered trimmed', async () => {
    await s.type('#form-register [name=username]', '  Con_Spazi  ');
    await s.type('#form-register [name=email]', '  con@esempio.it ');
    await s.type('#form-register [name=password]', 'segreta123');
    await s.type('#form-register [name=password2]', 'segreta123');
    await s.click('#form-register [type=submit]');
    await s.waitFor(`${text('#auth-msg')} === 'Account creato. Ora puoi accedere.'`, 'the confirmation');
    assert.equal(await s.run(`return document.querySelector('#form-login [name=username]').value;`), 'Con_Spazi');
  });

  await step('signed in and out again, the keyboard lands on the first empty field', async () => {
    await s.type('#form-login [name=password]', 'segreta123');
    await s.click('#form-login [type=submit]');
    await s.waitFor(`!document.getElementById('view-app').hidden`, 'the program view');
    await s.click('#btn-logout');
    await s.waitFor(`!document.getElementById('view-auth').hidden`, 'the sign-in view');
    await s.waitFor(`document.activeElement === document.querySelector('#form-login [name=password]')`, 'the password field');
  });

  await step('"Cambia password" shows that it is working', async () => {
    await s.type('#form-login [name=password]', 'segreta123');
    await s.click('#form-login [type=submit]');
    await s.waitFor(`!document.getElementById('view-app').hidden`, 'the program view');
    await s.click('.nav [data-view=settings]');
    await s.type('#form-pass [name=old]', 'sbagliata');
    await s.type('#form-pass [name=new]', 'nuovissima1');
    const during = await s.run(`const b = document.querySelector('#form-pass [type=submit]');
      b.click(); return [b.disabled, b.textContent];`);
    assert.deepEqual(during, [true, 'Modifica in corso...']);
    await s.waitFor(`${text('#settings-msg')} === 'La password attuale non e corretta.'`, 'the answer');
    assert.deepEqual(await s.run(`const b = document.querySelector('#form-pass [type=submit]'); return [b.disabled, b.textContent];`),
      [false, 'Cambia password']);
  });
} catch (err) {
  steps.error(err);
} finally {
  await steps.finish(s);
}
