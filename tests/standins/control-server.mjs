// A small plain-HTTP server on 127.0.0.1 through which programs outside the
// test process steer a stand-in: `routes` maps "METHOD /path" to a function
// of the request's JSON body that answers a JSON value. Every path starts
// with a secret of the run, so another local user cannot reach it by port.
import http from 'node:http';
import { randomBytes } from 'node:crypto';

const MAX_CONTROL_BODY = 16 * 1024 * 1024;
const ECHO_LIMIT = 200;

async function jsonBody(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_CONTROL_BODY) throw new Error('body too large');
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  return text === '' ? {} : JSON.parse(text);
}

export async function startControlServer(routes) {
  const secret = randomBytes(16).toString('hex');
  const server = http.createServer({ requestTimeout: 30000, headersTimeout: 5000 }, async (req, res) => {
    const prefix = `/${secret}`;
    const path = req.url?.startsWith(`${prefix}/`) ? req.url.slice(prefix.length).replace(/\?.*$/, '') : null;
    const route = path !== null ? routes[`${req.method} ${path}`] : undefined;
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('Not Found');
    }
    try {
      const answer = await route(await jsonBody(req));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(answer ?? null));
    } catch (error) {
      res.writeHead(400, { 'Content-Type': 'text/plain' });
      res.end(String(error?.message ?? error).slice(0, ECHO_LIMIT));
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/${secret}`,
    async stop() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}
