// A small W3C WebDriver client for driving the launcher's window through WebKitWebDriver.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class Session {
  // extra: more capabilities, such as unhandledPromptBehavior.
  static async start(driverUrl, binary, timeoutMs = 30000, extra = {}) {
    const body = {
      capabilities: {
        alwaysMatch: {
          browserName: 'Tandrel',
          'webkitgtk:browserOptions': { binary, args: ['--automation'] },
          ...extra,
        },
      },
    };
    const value = await request(driverUrl, 'POST', '/session', body, timeoutMs);
    return new Session(driverUrl, value.sessionId);
  }

  constructor(driverUrl, id) {
    this.driverUrl = driverUrl;
    this.id = id;
  }

  cmd(method, path, body) {
    return request(this.driverUrl, method, `/session/${this.id}${path}`, body);
  }

  async find(css) {
    const value = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT];
  }

  async type(css, text) {
    const el = await this.find(css);
    await this.cmd('POST', `/element/${el}/clear`, {});
    if (text) await this.cmd('POST', `/element/${el}/value`, { text });
  }

  async click(css) {
    const el = await this.find(css);
    await this.cmd('POST', `/element/${el}/click`, {});
  }

  // Presses keys (WebDriver key values, such as '\uE00C' for Escape) on whatever has the
  // keyboard, the page or a dialog in front of it.
  keys(...values) {
    const actions = values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    return this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  run(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Polls a page expression (or an async function) until it is truthy; returns its value.
  async waitFor(expression, what, timeoutMs = 15000) {
    const until = Date.now() + timeoutMs;
    const probe = typeof expression === 'function' ? expression : () => this.run(`return (${expression});`);
    let last;
    while (Date.now() < until) {
      last = await probe();
      if (last) return last;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting for ${what} (last value ${JSON.stringify(last)})`);
  }

  async end() {
    await request(this.driverUrl, 'DELETE', `/session/${this.id}`);
  }
}

async function request(base, method, path, body, timeoutMs = 20000) {
  const res = await fetch(base + path, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Named steps with one "ok"/"FAIL" line each; the first failure stops the script.
export class Steps {
  passed = 0;
  failed = 0;

  async step(name, fn) {
    try {
      await fn();
      this.passed += 1;
      console.log(`ok   ${name}`);
    } catch (err) {
      this.failed += 1;
      console.log(`FAIL ${name}: ${err.message}`);
      err.reported = true;
      throw err;
    }
  }

  // An error outside any step (the session did not start, for example) is a failure too.
  error(err) {
    if (err && err.reported) return;
    this.failed += 1;
    console.log(`FAIL ${err && err.message ? err.message : err}`);
  }

  // Ends the session, prints the closing line and exits with the outcome.
  async finish(session) {
    if (session) await session.end().catch(() => {});
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exit(this.failed === 0 ? 0 : 1);
  }
}
