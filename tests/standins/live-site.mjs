// The live site a capture is taken of: plain HTTP on 127.0.0.2 (the host's
// capture rule refuses 127.0.0.1 and "localhost"), with
//   /          a landing page laid out for a 1440 px wide window
//   /never     a page that never finishes loading (an image whose answer
//              never comes, so the document never reaches "complete")
// Every request is logged (method and path).
import http from 'node:http';

export const LIVE_SITE_HOST = '127.0.0.2';

const LANDING = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorvend test landing page</title>
<style>
  * { box-sizing: border-box; margin: 0; }
  body { width: 1440px; min-height: 1800px; font: 16px/1.5 sans-serif; background: #f8fafc; color: #1e293b; }
  header { height: 85px; background: #f5740f; display: flex; align-items: center; padding: 0 72px; color: #fff; font-size: 24px; }
  .hero { padding: 80px 115px 0; }
  .hero h1 { font-size: 56px; line-height: 1.1; width: 720px; color: #334155; }
  .hero p { margin-top: 24px; width: 640px; font-size: 20px; }
  .cards { display: flex; gap: 48px; padding: 96px 115px 0; }
  .card { height: 256px; border-radius: 16px; }
  .card.one { width: 480px; background: #38bdf8; }
  .card.two { width: 400px; background: #a855f7; }
  footer { margin-top: 160px; height: 200px; background: #1e293b; }
</style>
</head>
<body>
<header>Quorvend</header>
<section class="hero">
  <h1>Compare your design to reality</h1>
  <p>Detect visual and code differences between your Figma frames and your website in seconds.</p>
</section>
<section class="cards"><div class="card one"></div><div class="card two"></div></section>
<footer></footer>
</body>
</html>
`;

const NEVER = `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Still loading</title></head>
<body><h1>This page never finishes loading</h1><img src="/never/pending.png" alt="pending" width="200" height="100"></body>
</html>
`;

export async function startLiveSite({ host = LIVE_SITE_HOST } = {}) {
  const requests = [];
  const held = new Set();
  const server = http.createServer({ requestTimeout: 0, headersTimeout: 10000 }, (req, res) => {
    const path = (req.url ?? '/').replace(/\?.*$/, '');
    requests.push({ method: req.method, path });
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' });
      return res.end();
    }
    if (path === '/' || path === '/index.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      return res.end(LANDING);
    }
    if (path === '/never') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      return res.end(NEVER);
    }
    if (path === '/never/pending.png') {
      // Held open until the site stops.
      held.add(res);
      res.on('close', () => held.delete(res));
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('Not Found');
  });
  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolveListen);
  });
  const { port } = server.address();
  const origin = `http://${host}:${port}`;
  return {
    port,
    origin,
    landingUrl: `${origin}/`,
    neverLoadingUrl: `${origin}/never`,
    get requests() {
      return requests.map((r) => ({ ...r }));
    },
    async stop() {
      for (const res of held) res.destroy();
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}
