// The fake backend: one HTTPS server on 127.0.0.1 that answers as the
// product's backend behind the API gateway (`api.gateway.quorvend.test`),
// with the storage emulator behind it:
//
//   GET  /sas-issuer-backend/generate_sas?email=E   per-user container SAS
//   POST /figma-extractor/extract_figma             frames of a Figma file
//
// Every call needs a bearer token that the identity stand-in issued for the
// backend scope and that has not expired (else 401); the e-mail a request
// names must be the token's own, exactly (else 403). What it writes lands in
// the emulator under the user's folder "E/". Tests steer it through
// `control` (answer shapes, failures, delays) and read its request log, in
// which every bearer token is replaced by the token table's name for it.
import https from 'node:https';
import { setTimeout as sleep } from 'node:timers/promises';
import { ROAD } from './road.mjs';
import { makePng } from './png.mjs';
import { CONTAINERS } from './emulator-storage.mjs';

const MAX_BODY_BYTES = 1024 * 1024;
const ECHO_LIMIT = 80;
const SAS_LIFETIME_S = 3600;

// The frames every extraction writes: name and size.
export const FIGMA_FRAMES = Object.freeze([
  { name: 'Desktop_1440x1024.png', width: 1440, height: 1024 },
  { name: 'Mobile_375x812.png', width: 375, height: 812 },
  { name: 'Wide_1920x1080.png', width: 1920, height: 1080 },
]);

// A Figma file link: https://www.figma.com/design/<KEY>/<name> (or /file/).
const FIGMA_LINK = /^https:\/\/(?:www\.)?figma\.com\/(?:design|file)\/([A-Za-z0-9]{6,64})(?:[/?#]|$)/;

// Permissions of each container's SAS: the page reads and lists frames and
// comparisons, and stores captures.
const PERMISSIONS = { 'figma-extracts': 'rl', 'web-extracts': 'racwl', 'comparisons-done': 'rl' };

const DEFAULT_SCENARIO = Object.freeze({
  // SAS answer: null for the normal one, or changes to it:
  //   { status, json?, text? }    another status (204: no body) or body
  //   { omit: ['user_folder'|'containers'|'expires_at', …] }
  //   { expiry: 'iso'|'ms'|'none'|'unreadable', expiresIn: seconds }
  //   { tokens: 'container'|'blob-only'|'sas-only'|'directory' }
  //   { dropContainer: name, listUrl: false }
  sas: null,
  // Extraction answer: null for the normal one, or { status, json?, text? }
  // (status 200 with neither: an empty body). The frames are written only
  // for the normal answer.
  extract: null,
  sasDelayMs: 0,
  extractDelayMs: 0,
  // E-mail addresses any valid token may ask for (the storage test page's
  // placeholder user), besides the token's own.
  allowEmails: [],
});

const REASONS = { 400: 'Bad Request', 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found', 422: 'Unprocessable Entity', 500: 'Internal Server Error', 502: 'Bad Gateway', 503: 'Service Unavailable', 504: 'Gateway Timeout' };

function head(text) {
  const value = String(text ?? '');
  return value.length > ECHO_LIMIT ? `${value.slice(0, ECHO_LIMIT)}…` : value;
}

class Refusal extends Error {
  constructor(status, body) {
    super(`refused with ${status}`);
    this.status = status;
    this.body = body;
  }
}

// The validation error list a Python backend answers with for a missing or
// mistyped field.
function fieldError(where, field, message, type, input) {
  return new Refusal(422, {
    detail: [{ type, loc: [where, field], msg: message, ...(input === undefined ? {} : { input: head(JSON.stringify(input)) }) }],
  });
}

function readBody(req) {
  return new Promise((resolveBody, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Refusal(413, { detail: 'Request body too large' }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolveBody(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export async function startBackendStandIn({ tls, table, identity, storage, host = '127.0.0.1', gatewayHost = ROAD.gatewayHost, clock = () => Date.now() }) {
  if (!tls?.cert || !tls?.key) throw new Error('the fake backend needs tls.cert and tls.key (PEM)');
  const audience = `api://${ROAD.clientId}`;
  const requests = [];
  let scenario = { ...DEFAULT_SCENARIO };

  const users = () => identity.users;
  function userRecord(id = identity.control.user) {
    const found = users().find((u) => u.id === id);
    if (!found) throw new Error(`no test user "${id}"`);
    return found;
  }

  // ---- answers ---------------------------------------------------------------

  function send(res, status, body, type) {
    const headers = { 'Cache-Control': 'no-store' };
    if (type) headers['Content-Type'] = type;
    res.writeHead(status, headers);
    res.end(body);
  }
  const sendJson = (res, status, value) => send(res, status, JSON.stringify(value), 'application/json');

  // A scenario's answer { status, json?, text? } in place of the real one.
  function sendOverride(res, answer) {
    const status = answer.status ?? 200;
    if (answer.text !== undefined) return send(res, status, String(answer.text), 'text/plain; charset=utf-8');
    if (answer.json !== undefined) return sendJson(res, status, answer.json);
    if (status === 200 || status === 204) return send(res, status, '', null);
    return sendJson(res, status, { detail: REASONS[status] ?? 'Error' });
  }

  // ---- checks ----------------------------------------------------------------

  // The token's entry, or a 401.
  function caller(req) {
    const match = /^Bearer ([^\s]+)$/.exec(String(req.headers.authorization ?? ''));
    const check = match ? table.verify(match[1], { audience }) : { ok: false };
    if (!check.ok) throw new Refusal(401, { detail: 'Invalid or expired token' });
    return check;
  }

  // The e-mail a request acts for must be the token's (or allowed by the
  // scenario), exactly as written.
  function requireUser(check, email) {
    if (email === check.claims.email) return;
    if (scenario.allowEmails.includes(email)) return;
    throw new Refusal(403, { detail: 'User mismatch' });
  }

  function jsonObject(text) {
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      throw new Refusal(422, { detail: [{ type: 'json_invalid', loc: ['body'], msg: 'JSON decode error', input: head(text) }] });
    }
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      throw new Refusal(422, { detail: [{ type: 'model_attributes_type', loc: ['body'], msg: 'Input should be an object', input: head(text) }] });
    }
    return value;
  }

  function textField(body, field) {
    if (!(field in body)) throw fieldError('body', field, 'Field required', 'missing');
    if (typeof body[field] !== 'string') throw fieldError('body', field, 'Input should be a valid string', 'string_type', body[field]);
    return body[field];
  }

  // ---- SAS -------------------------------------------------------------------

  function sasAnswer(email) {
    const shape = scenario.sas ?? {};
    const lifetime = shape.expiresIn ?? SAS_LIFETIME_S;
    const expiresAt = clock() + lifetime * 1000;
    const folder = `${email}/`;
    const user = users().find((u) => u.email === email)?.id ?? null;
    const containers = {};
    for (const name of CONTAINERS) {
      if (shape.dropContainer === name) continue;
      let token = storage.containerSas(name, PERMISSIONS[name], new Date(Math.max(expiresAt, clock() + 60000)));
      const signature = new URLSearchParams(token).get('sig');
      table.learn('sas_signature', signature, { user, expiresAt, scope: name });
      const entry = { folder_url: `https://${storage.blobHost}/${name}/${email}` };
      if (shape.listUrl !== false) {
        entry.list_url = `https://${storage.blobHost}/${name}?restype=container&comp=list&prefix=${encodeURIComponent(folder)}&${token}`;
      }
      const tokens = shape.tokens ?? 'container';
      if (tokens === 'container') entry.container_sas_token = token;
      else if (tokens === 'blob-only') entry.blob_sas_token = token;
      else if (tokens === 'sas-only') entry.sas_token = token;
      else if (tokens === 'directory') {
        // A directory-scoped token (hierarchical namespace only): the
        // emulator refuses it, which is the point.
        if (name === 'web-extracts') entry.blob_sas_token = token.replace('sr=c', 'sr=d&sdd=2');
        else entry.container_sas_token = token;
      } else throw new Error(`unknown sas.tokens ${tokens}`);
      containers[name] = entry;
    }
    const answer = { user_folder: folder, containers };
    const expiry = shape.expiry ?? 'iso';
    if (expiry === 'iso') answer.expires_at = new Date(expiresAt).toISOString();
    else if (expiry === 'ms') answer.expires_at = expiresAt;
    else if (expiry === 'unreadable') answer.expires_at = 'end of the hour';
    else if (expiry !== 'none') throw new Error(`unknown sas.expiry ${expiry}`);
    for (const field of shape.omit ?? []) delete answer[field];
    return answer;
  }

  async function generateSas(req, res, url) {
    if (req.method !== 'GET') throw new Refusal(405, { detail: 'Method Not Allowed' });
    const check = caller(req);
    const emails = url.searchParams.getAll('email');
    if (emails.length === 0) throw fieldError('query', 'email', 'Field required', 'missing');
    requireUser(check, emails[0]);
    if (scenario.sasDelayMs > 0) await sleep(scenario.sasDelayMs);
    const shape = scenario.sas;
    if (shape && (shape.status !== undefined || shape.json !== undefined || shape.text !== undefined)) return sendOverride(res, shape);
    return sendJson(res, 200, sasAnswer(emails[0]));
  }

  // ---- extraction ------------------------------------------------------------

  async function writeFrames(email, key, fileUrl) {
    const folder = `${email}/${key}`;
    const frames = [];
    for (const [index, frame] of FIGMA_FRAMES.entries()) {
      const blob = `${folder}/${frame.name}`;
      await storage.put('figma-extracts', blob, makePng(frame.width, frame.height, { seed: index }), 'image/png');
      frames.push({ name: frame.name, blob, width: frame.width, height: frame.height });
    }
    const manifest = { file_key: key, file_url: fileUrl, extracted_at: new Date(clock()).toISOString(), frames };
    await storage.put('figma-extracts', `${folder}/manifest.json`, JSON.stringify(manifest, null, 2), 'application/json');
    return frames;
  }

  async function extractFigma(req, res, _url, text) {
    if (req.method !== 'POST') throw new Refusal(405, { detail: 'Method Not Allowed' });
    const check = caller(req);
    const body = jsonObject(text);
    const fileUrl = textField(body, 'file_url');
    if (typeof body.details !== 'boolean') {
      throw 'details' in body
        ? fieldError('body', 'details', 'Input should be a valid boolean', 'bool_type', body.details)
        : fieldError('body', 'details', 'Field required', 'missing');
    }
    const email = textField(body, 'appUser');
    requireUser(check, email);
    const key = FIGMA_LINK.exec(fileUrl)?.[1];
    if (!key) throw new Refusal(400, { detail: `Not a Figma file link: ${head(fileUrl)}` });
    if (scenario.extractDelayMs > 0) await sleep(scenario.extractDelayMs);
    if (scenario.extract) return sendOverride(res, scenario.extract);
    const frames = await writeFrames(email, key, fileUrl);
    return sendJson(res, 200, {
      status: 'success',
      file_key: key,
      frames_extracted: frames.length,
      output_folder: `${email}/${key}/`,
      frames: frames.map(({ name, width, height }) => ({ name, width, height })),
    });
  }

  // ---- server ----------------------------------------------------------------

  const endpoints = {
    '/sas-issuer-backend/generate_sas': generateSas,
    '/figma-extractor/extract_figma': extractFigma,
  };

  // The request as the log keeps it: the bearer token named, never shown.
  function logEntry(req, url) {
    const headers = { ...req.headers };
    if (headers.authorization !== undefined) {
      const match = /^Bearer (.+)$/.exec(String(headers.authorization));
      headers.authorization = match ? `Bearer [${table.nameOf(match[1]) ?? 'not issued here'}]` : '[not a bearer token]';
    }
    return { time: new Date(clock()).toISOString(), method: req.method, path: `${url.pathname}${url.search}`, headers, body: null, status: null };
  }

  const server = https.createServer(
    { cert: tls.cert, key: tls.key, requestTimeout: 60000, headersTimeout: 10000, keepAliveTimeout: 5000, maxHeaderSize: 16384 },
    (req, res) => {
      const hostName = String(req.headers.host ?? '').toLowerCase().replace(/:443$/, '');
      let url;
      try {
        url = new URL(req.url, `https://${gatewayHost}`);
      } catch {
        return send(res, 400, 'Bad Request', 'text/plain; charset=utf-8');
      }
      const log = logEntry(req, url);
      requests.push(log);
      res.on('finish', () => {
        log.status = res.statusCode;
      });
      if (hostName !== gatewayHost) return send(res, 421, 'Misdirected Request', 'text/plain; charset=utf-8');
      const handler = endpoints[url.pathname];
      readBody(req)
        .then((body) => {
          // The body text as the page sent it.
          log.body = body === '' ? null : body;
          if (!handler) throw new Refusal(404, { detail: 'Not Found' });
          return handler(req, res, url, body);
        })
        .catch((error) => {
          if (res.headersSent) return res.destroy();
          if (error instanceof Refusal) return sendJson(res, error.status, error.body);
          process.stderr.write(`fake backend: ${req.method} ${url.pathname}: ${head(error?.message ?? error)}\n`);
          sendJson(res, 500, { detail: `Internal error: ${head(error?.message ?? error)}` });
        });
    },
  );
  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolveListen);
  });
  const { port } = server.address();

  // ---- control ---------------------------------------------------------------

  function seedBytes(item) {
    if (item.png) {
      const { width, height, ...options } = item.png === true ? { width: 1440, height: 1024 } : item.png;
      return { bytes: makePng(width, height, options), type: 'image/png' };
    }
    if (item.json !== undefined) return { bytes: Buffer.from(JSON.stringify(item.json, null, 2)), type: 'application/json' };
    if (item.text !== undefined) return { bytes: Buffer.from(String(item.text)), type: 'text/plain' };
    if (item.base64 !== undefined) return { bytes: Buffer.from(item.base64, 'base64'), type: 'application/octet-stream' };
    throw new Error('a seeded blob needs png, json, text or base64');
  }

  const control = {
    get scenario() {
      return structuredClone(scenario);
    },
    // Changes part of the scenario (keys of DEFAULT_SCENARIO).
    set(changes) {
      for (const key of Object.keys(changes)) {
        if (!(key in DEFAULT_SCENARIO)) throw new Error(`unknown scenario key ${key}`);
      }
      scenario = { ...scenario, ...structuredClone(changes) };
    },
    // Scenario back to the defaults, request log emptied. Blobs stay (see
    // clearFolder).
    reset() {
      scenario = { ...DEFAULT_SCENARIO };
      requests.length = 0;
    },
    // The user folder "E/" of a test user (default: the identity stand-in's
    // current user).
    userFolder(id) {
      const { email } = userRecord(id);
      if (!email) throw new Error(`test user "${id}" has no e-mail`);
      return `${email}/`;
    },
    // Writes one blob, or several one after another `apartMs` apart (the
    // emulator's times have one-second resolution). An item: { container,
    // name (the whole blob name), png: { width, height } | true, json, text
    // or base64, contentType? }.
    async seed(items, { apartMs = 0 } = {}) {
      const list = Array.isArray(items) ? items : [items];
      const written = [];
      for (const [index, item] of list.entries()) {
        if (index > 0 && apartMs > 0) await sleep(apartMs);
        if (!CONTAINERS.includes(item.container)) throw new Error(`unknown container ${head(item.container)}`);
        if (typeof item.name !== 'string' || item.name === '' || item.name.includes('\0')) throw new Error('a seeded blob needs a name');
        const { bytes, type } = seedBytes(item);
        await storage.put(item.container, item.name, bytes, item.contentType ?? type);
        written.push({ container: item.container, name: item.name, size: bytes.length });
      }
      return written;
    },
    // What the emulator holds under a prefix: [{ name, size, lastModified, contentType }].
    list(container, prefix = '') {
      return storage.list(container, prefix);
    },
    // The bytes of one blob, or null.
    read(container, name) {
      return storage.get(container, name);
    },
    // Deletes everything under a test user's folder in the three containers.
    async clearFolder(id) {
      const folder = control.userFolder(id);
      for (const container of CONTAINERS) {
        for (const blob of await storage.list(container, folder)) await storage.remove(container, blob.name);
      }
    },
    // Every request: method, path with query, headers (the bearer token
    // named by the token table), body text, status.
    get requests() {
      return requests.map((r) => structuredClone(r));
    },
  };

  return {
    port,
    control,
    storage,
    async stop() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}
