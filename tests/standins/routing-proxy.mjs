// The routing proxy: an HTTP CONNECT proxy on 127.0.0.1 that maps the test
// host names on port 443 to the local servers standing in for them. The web
// view resolves none of the test names, but follows https_proxy, and libcurl
// takes the same route. Anything else is refused: other hosts, other ports,
// and plain (non-CONNECT) proxy requests.
import http from 'node:http';
import net from 'node:net';

const TUNNEL_IDLE_MS = 120000;

export async function startRoutingProxy({ routes = {}, host = '127.0.0.1' } = {}) {
  // Test host name (lower case) -> local port; null: a known name whose
  // server this run has not started.
  const table = new Map(Object.entries(routes).map(([name, port]) => [name.toLowerCase(), port]));
  const tunnels = new Set();
  const log = [];

  const server = http.createServer({ requestTimeout: 10000, headersTimeout: 10000, maxHeaderSize: 8192 }, (req, res) => {
    log.push({ method: req.method, target: null, outcome: 'refused' });
    res.writeHead(403, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' });
    res.end('The routing proxy only tunnels CONNECT requests to the test hosts on port 443.\n');
  });

  server.on('connect', (req, client, head) => {
    const match = /^([A-Za-z0-9.-]{1,253}):(\d{1,5})$/.exec(req.url ?? '');
    const name = match ? match[1].toLowerCase() : null;
    const port = match ? Number(match[2]) : null;
    const entry = { method: 'CONNECT', target: name && port ? `${name}:${port}` : null, outcome: null };
    log.push(entry);
    const refuse = (status, reason, text) => {
      entry.outcome = reason;
      client.end(`HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n${text}\n`);
    };
    client.on('error', () => {});
    if (!name || port !== 443 || !table.has(name)) {
      return refuse(403, 'Forbidden', 'Not a test host on port 443.');
    }
    const localPort = table.get(name);
    if (!localPort) return refuse(502, 'Bad Gateway', `No local server for ${name} in this run.`);
    const upstream = net.connect({ host: '127.0.0.1', port: localPort });
    const tunnel = { client, upstream };
    tunnels.add(tunnel);
    const close = () => {
      tunnels.delete(tunnel);
      client.destroy();
      upstream.destroy();
    };
    upstream.setTimeout(TUNNEL_IDLE_MS, close);
    client.setTimeout(TUNNEL_IDLE_MS, close);
    upstream.on('error', () => {
      if (entry.outcome !== null) return close();
      tunnels.delete(tunnel);
      upstream.destroy();
      refuse(502, 'Bad Gateway', `The local server for ${name} does not answer.`);
    });
    upstream.on('close', () => entry.outcome === 'tunnelled' && close());
    client.on('close', close);
    upstream.once('connect', () => {
      entry.outcome = 'tunnelled';
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length > 0) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
  });
  server.on('clientError', (_error, socket) => socket.destroy());

  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolveListen);
  });
  const { port } = server.address();

  return {
    port,
    url: `http://${host}:${port}`,
    // Adds or changes a route (a later stand-in, e.g. the fake backend).
    route(name, localPort) {
      table.set(name.toLowerCase(), localPort);
    },
    // Every request: the CONNECT target (host:port, no path) and what came of it.
    get log() {
      return log.map((e) => ({ ...e }));
    },
    async stop() {
      for (const { client, upstream } of tunnels) {
        client.destroy();
        upstream.destroy();
      }
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}
