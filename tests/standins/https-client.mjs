// HTTPS to a test host the way the app reaches it: a CONNECT tunnel through
// the routing proxy, TLS with the host's own name, the run's test CA. Used by
// the system-browser stand-in and by the stand-ins' own tests. Bounded in
// time and in the size of what it reads; it never follows a redirect.
import http from 'node:http';
import https from 'node:https';
import tls from 'node:tls';

const MAX_ANSWER_BYTES = 4 * 1024 * 1024;

// Opens a tunnel to host:443 through `proxy` ("http://127.0.0.1:PORT").
function tunnel(proxy, host, timeoutMs) {
  const proxyUrl = new URL(proxy);
  return new Promise((resolveTunnel, reject) => {
    const request = http.request({
      host: proxyUrl.hostname,
      port: proxyUrl.port,
      method: 'CONNECT',
      path: `${host}:443`,
      headers: { Host: `${host}:443` },
      timeout: timeoutMs,
    });
    request.once('connect', (answer, socket) => {
      if (answer.statusCode !== 200) {
        socket.destroy();
        reject(new Error(`the proxy refused CONNECT ${host}:443 (${answer.statusCode} ${answer.statusMessage})`));
      } else {
        resolveTunnel(socket);
      }
    });
    request.once('timeout', () => request.destroy(new Error(`CONNECT ${host}:443 timed out`)));
    request.once('error', reject);
    request.end();
  });
}

// One request; answers { status, headers, body } (body as text).
export async function requestThroughProxy(url, { method = 'GET', headers = {}, body, proxy, ca, timeoutMs = 30000 } = {}) {
  const target = new URL(url);
  if (target.protocol !== 'https:') throw new Error(`only https URLs go through the routing proxy (got ${target.protocol})`);
  const socket = await tunnel(proxy, target.hostname, timeoutMs);
  return new Promise((resolveAnswer, reject) => {
    const request = https.request(
      {
        host: target.hostname,
        port: 443,
        defaultPort: 443,
        path: `${target.pathname}${target.search}`,
        method,
        headers,
        timeout: timeoutMs,
        createConnection: () => tls.connect({ socket, servername: target.hostname, ca }),
      },
      (answer) => {
        const chunks = [];
        let size = 0;
        answer.on('data', (chunk) => {
          size += chunk.length;
          if (size > MAX_ANSWER_BYTES) answer.destroy(new Error('answer too large'));
          else chunks.push(chunk);
        });
        answer.on('end', () =>
          resolveAnswer({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks).toString('utf8') }),
        );
        answer.on('error', reject);
      },
    );
    request.once('timeout', () => request.destroy(new Error(`${method} ${target.origin}${target.pathname} timed out`)));
    request.once('error', reject);
    request.end(body);
  });
}
