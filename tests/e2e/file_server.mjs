// A small HTTP server for window tests on 127.0.0.1: files from a folder, or bodies set by the
// test, sent at a chosen pace; it counts the requests for each path.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';

export async function startFileServer(root) {
  const bodies = new Map();
  const requests = new Map();
  const server = http.createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.set(path, (requests.get(path) || 0) + 1);
    let body = bodies.get(path);
    if (!body && !normalize(path).includes('..')) body = await readFile(join(root, path)).catch(() => null);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Length': body.length });
    // A slow path sends a tenth of its pace every 100 ms.
    const pace = [...site.slow].find(([prefix]) => path.startsWith(prefix))?.[1];
    if (!pace) {
      res.end(body);
      return;
    }
    const piece = Math.max(1, Math.floor(pace / 10));
    for (let at = 0; at < body.length && !res.destroyed; at += piece) {
      res.write(body.subarray(at, at + piece));
      await new Promise((r) => setTimeout(r, 100));
    }
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const site = {
    url: `http://127.0.0.1:${server.address().port}`,
    bodies,
    // path prefix -> bytes per second
    slow: new Map(),
    requests: (path) => requests.get(path) || 0,
    // Every request for a path under the prefix, by path.
    requestsUnder: (prefix) => [...requests].filter(([path]) => path.startsWith(prefix)),
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
  return site;
}
