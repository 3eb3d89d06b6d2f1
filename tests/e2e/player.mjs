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
