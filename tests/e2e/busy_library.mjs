// End to end in the real window: the library while an install runs, used with a real pointer (a
// press held as a person holds it), and what goes wrong around it: a damaged game that fails to
// start, a picture that would decode to gigabytes, a launcher update that fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { Session, Steps } from './webdriver.mjs';
import { startFileServer } from './file_server.mjs';
import { keys, lowContrast, press, tandrelWindows } from './player.mjs';

const driver = process.env.WEBDRIVER_URL;
const binary = process.env.LAUNCHER_BINARY;
const www = process.env.SERVICE_WWW;
const cli = binary.replace(/BraskLauncher$/, 'tandrel-cli');
const text = (css) => `(document.querySelector(${JSON.stringify(css)}) || {}).textContent`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

execFileSync(cli, ['register', JSON.stringify({ username: 'Ada', password: 'segreta123', email: '' })]);
execFileSync(cli, ['login', JSON.stringify({ username: 'ada', password: 'segreta123' })]);

// PNG's chunk checksum (Debian's Node has no zlib.crc32 yet).
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A PNG of `side` by `side` black and white pixels: about 50 KB that decode to 1.6 GB.
function pictureBomb(side) {
  const raw = Buffer.alloc((1 + Math.ceil(side / 8)) * side);
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([head, Buffer.from(type), data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 1;  // one bit per pixel, grey
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// Astro Drift's packages come slowly from a server of the test's own; its description is long
// enough to push the actions below the fold of a small window, with a 120-letter word in it. A
// fourth game has pictures that announce 20000 by 20000 pixels, a fifth a 120-letter word for a
// name.
const site = await startFileServer(`${www}/games`);
site.slow.set('/astro-drift/pack-', 20000);
site.bodies.set('/bomba/icon.png', pictureBomb(20000));
site.bodies.set('/bomba/cover.png', pictureBomb(20000));
const catalogue = JSON.parse(readFileSync(`${www}/games.json`, 'utf8'));
const astro = catalogue.find((g) => g.id === 'astro-drift');
astro.baseUrl = `${site.url}/astro-drift`;
const longWord = 'Supercalifragilistichespiralidoso'.repeat(4).slice(0, 120);
astro.description = `${astro.description} ${longWord} ${'Una rotta tra i relitti. '.repeat(30)}`;
catalogue.push({
  id: 'bomba', name: 'Bomba', version: '1.0.0', description: 'Immagini enormi.',
  coverImage: `${site.url}/bomba/cover.png`, icon: `${site.url}/bomba/icon.png`, baseUrl: `${site.url}/bomba`,
  tags: [], status: 'Disponibile',
});
const longName = 'Precipitevolissimevolmente'.repeat(5).slice(0, 120);
catalogue.push({ id: 'parola', name: longName, version: '1.0.0', description: 'Un nome lungo.', baseUrl: `${site.url}/parola` });
writeFileSync(`${www}/games.json`, JSON.stringify(catalogue));
// A newer launcher whose package is missing: its update fails.
writeFileSync(`${www}/launcher_version.json`, JSON.stringify({
  version: '2.0.1', downloadUrl: `${site.url}/launcher/mancante.zip`, changelog: [],
}));

const steps = new Steps();
const step = (name, fn) => steps.step(name, fn);

// Memory of the page's engine: the resident size of the launcher's web processes, in MiB.
const webProcessMiB = () => execFileSync('ps', ['-C', 'WebKitWebProcess', '-o', 'rss='], { encoding: 'utf8' })
  .split('\n').filter(Boolean).reduce((sum, kib) => sum + Number(kib), 0) / 1024;

async function select(id, name) {
  await s.run(`document.querySelector('#game-list .item[data-id="${id}"]').scrollIntoView({ block: 'nearest' });`);
  await press(s, `#game-list .item[data-id="${id}"]`);
  await s.waitFor(`${text('#game-detail .hero h1')} === ${JSON.stringify(name)}`, name);
}


let s;
try {
  s = await Session.start(driver, binary, 30000, { unhandledPromptBehavior: 'ignore' });
  await s.waitFor(`document.querySelectorAll('#game-list .item').length === 5 &&
    [...document.querySelectorAll('#game-list .item__s')].every((e) => e.textContent !== 'Controllo...')`, 'the library');
  await s.cmd('POST', '/window/rect', { width: 800, height: 600 });
  await s.waitFor('innerWidth === 800 && innerHeight === 600', 'an 800 by 600 window');

  await step('pictures that announce 20000 by 20000 pixels give way to the letters and cost no memory', async () => {
    await s.waitFor(`${text('#game-list .item[data-id="bomba"] .thumb')} === 'BO'`, 'the letters');
    await select('bomba', 'Bomba');
    await sleep(1000);
    assert.equal(await s.run(`return document.querySelectorAll('#game-detail .hero img, #game-list [data-id="bomba"] img').length;`), 0);
    assert.equal(await s.run(`return document.querySelector('#game-list [data-id="astro-drift"] img').naturalWidth;`), 256);
    // Its status cannot be read (it has no manifest): "Riprova", readable as every text here.
    await s.waitFor(`${text('#btn-main')} === 'Riprova'`, 'the retry button');
    assert.deepEqual(await lowContrast(s, 'button, .chip, .note, .item__s, .item__n, .figure span'), []);
    const mib = webProcessMiB();
    assert.ok(mib < 600, `the web process holds ${mib} MiB`);
  });

  await step('the window holds 800 by 600 itself, and there the main button and the progress block need no scrolling', async () => {
    await s.cmd('POST', '/window/rect', { width: 640, height: 480 });
    await sleep(300);
    assert.deepEqual(await s.run('return [innerWidth, innerHeight];'), [800, 600]);
    await select('forgia-rossa', 'Forgia Rossa');
    // Measured as the install starts, while the block shows "Preparazione...".
    const [button, block, scrolled] = await s.run(`document.getElementById('btn-main').click();
      const r = (css) => document.querySelector(css).getBoundingClientRect().bottom;
      return [r('#btn-main'), r('#game-detail .progress'), document.getElementById('game-detail').scrollTop];`);
    assert.ok(button <= 600 && block <= 600 && block > button, `button ends at ${button}, block at ${block}`);
    assert.equal(scrolled, 0);
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the installed game', 60000);
  });

  await step('long words wrap: nothing in the detail scrolls sideways', async () => {
    // The game, and where its 120-letter word is (the list entry may cut the name short).
    for (const [id, name, css] of [['parola', longName, '.hero h1'], ['astro-drift', 'Astro Drift', '.desc']]) {
      await select(id, name);
      const [wide, lines, inside] = await s.run(`const d = document.getElementById('game-detail');
        const el = d.querySelector(${JSON.stringify(css)});
        const range = document.createRange();
        range.selectNodeContents(el);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        const box = el.getBoundingClientRect(), holder = el.parentElement.getBoundingClientRect();
        return [[d.scrollWidth - d.clientWidth, el.scrollWidth - el.clientWidth], tops.size,
                box.top >= holder.top && box.bottom <= holder.bottom];`);
      assert.deepEqual(wide, [0, 0], css);
      assert.ok(lines > 1, `${css} on ${lines} line`);
      assert.ok(inside, `${css} cut off by its box`);
    }
  });

  let events = 0;
  await step('an install whose progress block starts below the fold brings it into view', async () => {
    await s.run(`window.__events = 0; window.tandrel.listen('install-progress', (p) => { if (p.gameId === 'astro-drift') window.__events++; });
      document.getElementById('btn-main').scrollIntoView({ block: 'end' });`);
    await press(s, '#btn-main');
    await s.waitFor(`!document.querySelector('#game-detail .progress').hidden`, 'the progress block');
    await sleep(300);
    const [top, bottom] = await s.run(`const r = document.querySelector('#game-detail .progress').getBoundingClientRect(); return [r.top, r.bottom];`);
    assert.ok(top >= 0 && bottom <= 600, `the block is at ${top}-${bottom}`);
  });

  await step('progress events change no list entry, picture or detail node', async () => {
    await s.run(`window.__nodes = [...document.querySelectorAll('#game-list .item, #game-list img, #game-detail *')];
      window.__loads = 0;
      document.addEventListener('load', (e) => { if (e.target.tagName === 'IMG') window.__loads++; }, true);
      window.__firstEvent = window.__events;`);
    await s.waitFor(`window.__events >= window.__firstEvent + 4`, 'four progress events', 30000);
    const [same, loads, percent] = await s.run(`const now = [...document.querySelectorAll('#game-list .item, #game-list img, #game-detail *')];
      return [now.length === window.__nodes.length && now.every((n, i) => n === window.__nodes[i]), window.__loads,
        document.querySelector('#game-detail .bar__fill').style.width];`);
    assert.equal(same, true, 'the same nodes');
    assert.equal(loads, 0, 'no picture loaded again');
    assert.notEqual(percent, '0.0%');
    events = await s.run('return window.__events;');
  });

  // The button is let go only after a progress event arrived while it was held.
  const overAnEvent = async () => {
    const seen = await s.run('return window.__events;');
    return { holdMs: 150, whileHeld: () => s.waitFor(`window.__events > ${seen}`, 'a progress event while held') };
  };

  await step('held clicks during the install select another game and open "Disinstalla"', async () => {
    await press(s, '#game-list .item[data-id="forgia-rossa"]', await overAnEvent());
    await s.waitFor(`${text('#game-detail .hero h1')} === 'Forgia Rossa'`, 'Forgia Rossa selected');
    assert.equal(await s.run(`return ${text('#btn-main')};`), 'Gioca');
    assert.ok(await s.run('return window.__events;') > events, 'the install still reports');
    await press(s, '#btn-uninstall', await overAnEvent());
    await s.waitFor(async () => tandrelWindows().length === 2, 'the confirmation box', 5000);
    for (let i = 0; i < 20 && tandrelWindows().length > 1; ++i) {
      keys('Escape');
      await sleep(250);
    }
    assert.equal(tandrelWindows().length, 1, 'the box has closed');
    assert.equal(await s.run(`return ${text('#btn-main')};`), 'Gioca');
  });

  await step('"Pausa" stops the install, and "Riprendi" goes on from what was downloaded', async () => {
    await press(s, '#game-list .item[data-id="astro-drift"]', await overAnEvent());
    await s.waitFor(`${text('#game-detail .hero h1')} === 'Astro Drift'`, 'Astro Drift selected');
    await s.run(`document.getElementById('btn-pause').scrollIntoView({ block: 'nearest' });`);
    await press(s, '#btn-pause');
    await s.waitFor(`${text('#btn-main')} === 'Riprendi'`, '"Riprendi" on the main button', 15000);
    assert.equal(await s.run(`return document.querySelector('#game-detail .progress').hidden;`), true);
    assert.equal(await s.run(`return ${text('#toast')};`), 'Installazione annullata.');
    const before = new Map(site.requestsUnder('/astro-drift/pack-'));
    await s.run(`document.getElementById('btn-main').scrollIntoView({ block: 'nearest' });`);
    await press(s, '#btn-main');
    await s.waitFor(`!document.querySelector('#game-detail .progress').hidden`, 'the progress block again');
    // The packages that had come whole are not asked for again.
    await s.waitFor(async () => site.requestsUnder('/astro-drift/pack-').length > before.size, 'the next package', 30000);
    const again = site.requestsUnder('/astro-drift/pack-').filter(([path, n]) => before.has(path) && n > before.get(path));
    assert.ok(again.length <= 1, `asked for again: ${again.map(([path]) => path)}`);
  });

  await step('back on the installing game, its progress block moves on', async () => {
    await press(s, '#game-list .item[data-id="astro-drift"]', await overAnEvent());
    await s.waitFor(`${text('#game-detail .hero h1')} === 'Astro Drift'`, 'Astro Drift selected');
    const before = await s.run(`return document.querySelector('#game-detail .bar__fill').style.width;`);
    await s.waitFor(`document.querySelector('#game-detail .bar__fill').style.width !== ${JSON.stringify(before)} || ${text('#btn-main')} === 'Gioca'`, 'more progress', 30000);
    await s.waitFor(`${text('#btn-main')} === 'Gioca'`, 'the end of the install', 90000);
    assert.equal(await s.run(`return ${text('#game-list .item[data-id="astro-drift"] .item__s')};`), 'Pronto');
  });

  await step('a picture that failed is not asked for again, a reloaded list keeps its pictures', async () => {
    const thumbs = await s.run(`window.__thumbs = [...document.querySelectorAll('#game-list img')]; return window.__thumbs.length;`);
    assert.equal(thumbs, 3);
    await s.click('.nav [data-view=settings]');
    await s.click('#form-dir [type=submit]');
    await s.waitFor(`${text('#settings-msg')} === 'Cartella salvata.'`, 'the folder saved');
    await s.click('.nav [data-view=library]');
    await s.waitFor(`[...document.querySelectorAll('#game-list .item__s')].every((e) => e.textContent !== 'Controllo...')`, 'the statuses');
    await sleep(500);
    assert.equal(await s.run(`const now = [...document.querySelectorAll('#game-list img')];
      return now.length === window.__thumbs.length && now.every((n, i) => n === window.__thumbs[i]);`), true);
    // Asked once by the list, again after the list was loaded anew; never by a redraw.
    assert.equal(site.requests('/bomba/icon.png'), 2);
    assert.ok(site.requests('/bomba/cover.png') <= 2);
  });

  await step('a damaged game that fails to start shows "Da riparare", and the toast leaves the buttons clear', async () => {
    const folder = await s.run('return S.info.installDir;');
    rmSync(`${folder}/astro-drift/bin/gioca.sh`);
    await s.run(`document.getElementById('btn-main').scrollIntoView({ block: 'end' });`);
    await press(s, '#btn-main');
    await s.waitFor(`${text('#toast')} === 'File del gioco mancanti. Usa Ripara.'`, 'the error toast');
    await s.waitFor(`${text('#game-detail .chip')} === 'Da riparare' && ${text('#btn-main')} === 'Ripara'`, 'the status asked again');
    await sleep(400);  // the toast's slide
    const covered = await s.run(`const t = document.getElementById('toast').getBoundingClientRect();
      return [...document.querySelectorAll('#game-detail .actions button')].filter((b) => !b.hidden).filter((b) => {
        const r = b.getBoundingClientRect();
        return r.left < t.right && r.right > t.left && r.top < t.bottom && r.bottom > t.top;
      }).map((b) => b.textContent);`);
    assert.deepEqual(covered, []);
  });

  await step('after a failed launcher update the banner offers the new version again', async () => {
    await s.waitFor(`!document.getElementById('update-banner').hidden`, 'the banner');
    await press(s, '#btn-update');
    await s.waitFor(`document.getElementById('toast').classList.contains('err') && ${text('#toast')} !== 'File del gioco mancanti. Usa Ripara.'`, 'the error toast', 30000);
    assert.equal(await s.run(`return ${text('#update-text')};`), 'Nuova versione 2.0.1 disponibile.');
    assert.equal(await s.run(`return [document.getElementById('btn-update').disabled, ${text('#btn-update')}].join();`), 'false,Aggiorna ora');
  });

  await step('a catalogue that fails to load offers "Riprova", readable, and it brings the list back', async () => {
    writeFileSync(`${www}/games.json`, 'non è JSON');
    await s.run('loadGames();');
    await s.waitFor(`${text('#game-detail .empty__title')} === 'Impossibile caricare i giochi'`, 'the failure');
    assert.ok(await s.run(`const r = document.getElementById('btn-retry').getBoundingClientRect();
      return r.width > 0 && r.top >= 0 && r.bottom <= innerHeight;`), '"Riprova" is on screen');
    assert.deepEqual(await lowContrast(s, '#btn-retry, #game-detail .empty b, #game-detail .empty p'), []);
    writeFileSync(`${www}/games.json`, JSON.stringify(catalogue));
    await press(s, '#btn-retry');
    await s.waitFor(`document.querySelectorAll('#game-list .item').length === 5`, 'the list again');
  });
} catch (err) {
  steps.error(err);
} finally {
  await steps.finish(s);
  await site.close();
}
