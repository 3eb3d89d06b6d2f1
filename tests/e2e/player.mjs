// A player's hands on the virtual display: real key presses, pointer presses held for a while,
// and what the screen shows, through tests/support/XInput.cpp.
import { execFileSync } from 'node:child_process';

const xInput = (...steps) => execFileSync(process.env.LAUNCHER_BINARY.replace(/BraskLauncher$/, 'tests/x_input'),
  steps.map(String), { encoding: 'utf8' });

// The X windows titled "Tandrel" (the main window, and a dialog while one is open), as
// [x, y, width, height] on the screen.
export function tandrelWindows() {
  return execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).split('\n')
    .filter((line) => /"Tandrel"/.test(line))
    .map((line) => line.match(/(\d+)x(\d+)[+-]\d+[+-]\d+\s+([+-]\d+)([+-]\d+)/))
    .filter(Boolean)
    .map((m) => [Number(m[3]), Number(m[4]), Number(m[1]), Number(m[2])]);
}

// Every top-level window on the screen as a line of xwininfo, for finding a new one (a menu).
export const screenWindows = () =>
  execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).split('\n').filter((l) => /^\s+0x/.test(l));

export const keys = (...chords) => xInput(...chords.flatMap((c) => ['key', c]));

// Where an element of the page is on the screen: the centre of its box.
export async function screenPoint(session, css) {
  const [x, y] = tandrelWindows()[0];
  const box = await session.run(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];`);
  return [Math.round(x + box[0]), Math.round(y + box[1])];
}

// Presses a mouse button on an element, holds it as a person does, and lets it go. `whileHeld`,
// when given, runs with the button down (waiting for something to happen meanwhile).
export async function press(session, css, { holdMs = 200, button = 1, whileHeld } = {}) {
  const [x, y] = await screenPoint(session, css);
  xInput('move', x, y, 'sleep', 30, 'down', button, 'sleep', holdMs);
  try {
    if (whileHeld) await whileHeld();
  } finally {
    xInput('up', button);
  }
}

// The most frequent colour of a screen area, as #rrggbb.
export const screenColour = (x, y, width, height) => xInput('colour', x, y, width, height).trim();

// The contrast ratio of two #rrggbb colours (WCAG 2).
export function contrast(a, b) {
  const luminance = (hex) => {
    const [r, g, bl] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Texts drawn with less than 4.5:1 against what the screen shows around them: each visible
// element matching `css` with text of its own, its colour (after its opacity) against the most
// frequent colour of its box on the screen (the ground, since letters cover less of it).
export async function lowContrast(session, css) {
  const [wx, wy] = tandrelWindows()[0];
  const boxes = await session.run(`
    const hex = (c) => '#' + c.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
    return [...document.querySelectorAll(${JSON.stringify(css)})].filter((el) => {
      if (el.offsetParent === null || !el.textContent.trim()) return false;
      const r = el.getBoundingClientRect();
      return r.width > 2 && r.height > 2 && r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
    }).map((el) => {
      const r = el.getBoundingClientRect();
      let opacity = 1;
      for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const rgba = getComputedStyle(el).color.match(/[\\d.]+/g).map(Number);
      return { what: el.id || el.textContent.trim().slice(0, 30), colour: rgba.slice(0, 3), alpha: (rgba[3] ?? 1) * opacity,
        box: [Math.ceil(r.left), Math.ceil(r.top), Math.floor(r.width), Math.floor(r.height)] };
    });`);
  const low = [];
  for (const b of boxes) {
    const ground = screenColour(wx + b.box[0], wy + b.box[1], b.box[2], b.box[3]);
    const g = [1, 3, 5].map((i) => parseInt(ground.slice(i, i + 2), 16));
    const text = '#' + b.colour.map((c, i) => Math.round(c * b.alpha + g[i] * (1 - b.alpha)).toString(16).padStart(2, '0')).join('');
    const ratio = contrast(text, ground);
    if (ratio < 4.5) low.push(`${b.what}: ${text} on ${ground} = ${ratio.toFixed(2)}`);
  }
  return low;
}

// One round of the Tab key from the focused element back to it: each stop as
// {what, shown}, where shown says that the stop is on screen with its focus ring.
export async function tabRound(session, limit = 40) {
  const describe = `const e = document.activeElement;
    const r = e.getBoundingClientRect();
    const st = getComputedStyle(e);
    const ring = e.matches(':focus-visible') && st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) > 0;
    const onScreen = r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
    return { what: e === document.body ? 'body' : (e.id || e.getAttribute('name') || e.textContent.trim().slice(0, 24) || e.tagName),
             key: e, shown: e !== document.body && ring && onScreen && st.visibility === 'visible' && Number(st.opacity) > 0 };`;
  await session.run('window.__tabStart = document.activeElement;');
  const stops = [];
  for (let i = 0; i < limit; ++i) {
    keys('Tab');
    await new Promise((r) => setTimeout(r, 80));
    const stop = await session.run(describe.replace('key: e,', 'back: e === window.__tabStart,'));
    stops.push(stop);
    if (stop.back) break;
  }
  return stops;
}
