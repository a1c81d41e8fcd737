// The fake backend: one HTTPS server on 127.0.0.1 that answers as the
// product's backend behind the API gateway (`api.gateway.quorvend.test`),
// with the storage emulator behind it:
//
//   GET  /sas-issuer-backend/generate_sas?email=E   per-user container SAS
//   POST /figma-extractor/extract_figma             frames of a Figma file
//   POST /quorvend-backend-20251202/PRO/v1/error_detection
//                                                   comparison of a frame
//                                                   with a capture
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
import { readBody } from './request-body.mjs';
import { makePng, pngSize } from './png.mjs';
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
  //   { tokens: 'container'|'blob-only'|'sas-only'|'directory'|'account' }
  //   { dropContainer: name, listUrl: false }
  sas: null,
  // Extraction answer: null for the normal one, or { status, json?, text? }
  // (status 200 with neither: an empty body). The frames are written only
  // for the normal answer.
  extract: null,
  // Comparison answer: null for the normal one, or a canned answer
  // { status, json?, text? } (nothing written), or changes to the normal one:
  //   { outputFolder: 'none' }         the answer has no output_folder
  //   { outputFolder: 'no-slash' }     "E/cmp_<stamp>" beside a sibling
  //                                    folder "E/cmp_<stamp>0/" of its own
  //   { report: 'no-corrections' | 'null-corrections' | 'invalid' }
  //   { capitalPng: true }             also an image "X.PNG" in the folder
  compare: null,
  sasDelayMs: 0,
  extractDelayMs: 0,
  compareDelayMs: 0,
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
      const tokenExpiry = new Date(Math.max(expiresAt, clock() + 60000));
      const tokens = shape.tokens ?? 'container';
      // 'account': an account SAS in place of each container SAS, the only
      // kind under which the storage service reads container properties.
      const token =
        tokens === 'account' ? storage.accountSas(PERMISSIONS[name], tokenExpiry) : storage.containerSas(name, PERMISSIONS[name], tokenExpiry);
      const signature = new URLSearchParams(token).get('sig');
      table.learn('sas_signature', signature, { user, expiresAt, scope: name });
      const entry = { folder_url: `https://${storage.blobHost}/${name}/${email}` };
      if (shape.listUrl !== false) {
        entry.list_url = `https://${storage.blobHost}/${name}?restype=container&comp=list&prefix=${encodeURIComponent(folder)}&${token}`;
      }
      if (tokens === 'container' || tokens === 'account') entry.container_sas_token = token;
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


  // ---- comparison ------------------------------------------------------------

  // The stored image a comparison path names ("figma-extracts/E/…" or
  // "web-extracts/E/…"), or a 404.
  async function storedImage(path, container, email) {
    const prefix = `${container}/${email}/`;
    const name = path.startsWith(prefix) ? path.slice(container.length + 1) : null;
    const bytes = name && !name.split('/').includes('..') ? await storage.get(container, name) : null;
    if (!bytes) throw new Refusal(404, { detail: `Image not found: ${head(path)}` });
    return { name, bytes };
  }

  function fixedNumber(body, field, value) {
    if (!(field in body)) throw fieldError('body', field, 'Field required', 'missing');
    if (body[field] !== value) throw fieldError('body', field, `Input should be ${value}`, 'literal_error', body[field]);
  }

  let lastStamp = '';
  // A folder name of its own for each comparison: the time to the
  // millisecond, with a counter when two fall in one millisecond.
  function comparisonStamp() {
    const base = new Date(clock()).toISOString().replace(/[-:]/g, '').replace('T', '_').replace(/\..*$/, '') + `_${String(clock() % 1000).padStart(3, '0')}`;
    let stamp = base;
    for (let n = 1; stamp <= lastStamp; n++) stamp = `${base}_${n}`;
    lastStamp = stamp;
    return stamp;
  }

  // The report of a comparison: three corrections inside the capture, one
  // of each colour rule (missing, color, size), each matching its issue
  // type, the first with every optional field.
  function comparisonReport({ width, height }, targetSize) {
    const box = (fx, fy, fw, fh) => {
      const region = { x: Math.round(width * fx), y: Math.round(height * fy), width: Math.max(1, Math.round(width * fw)), height: Math.max(1, Math.round(height * fh)) };
      const position_percent = { x: Math.round((region.x / width) * 1000) / 10, y: Math.round((region.y / height) * 1000) / 10 };
      return { region, position_percent };
    };
    const corrections = [
      {
        id: 1,
        message: 'Missing element: call-to-action button below the hero heading',
        ...box(0.08, 0.3, 0.2, 0.07),
        text_content: 'Get started',
        colors: { target: '#f5740f', current: '#ffffff' },
        css_properties: { display: 'inline-flex', 'background-color': '#f5740f', 'border-radius': '8px' },
        css_changes: { display: 'inline-flex (the button is hidden)', 'margin-top': '24px' },
        suggested_fixes: ['Show the call-to-action button again: display: inline-flex;', 'Keep 24px between the heading and the button'],
      },
      {
        id: 2,
        message: 'Color mismatch in the hero heading text',
        ...box(0.08, 0.16, 0.5, 0.1),
        text_content: 'Compare your design to reality',
        colors: { target: '#1e293b', current: '#334155' },
      },
      {
        id: 3,
        message: 'Size difference: the feature card is narrower than designed',
        ...box(0.5, 0.45, 0.3, 0.22),
        css_changes: { width: '480px' },
      },
    ];
    return {
      summary: {
        similarity_percentage: 87.456,
        diff_percentage: 12.544,
        diff_regions_count: corrections.length,
        diff_types: { missing_element: 1, color_mismatch: 1, size_difference: 1 },
        image1_size: targetSize ?? { width, height },
      },
      corrections,
    };
  }

  async function compareImages(req, res, _url, text) {
    if (req.method !== 'POST') throw new Refusal(405, { detail: 'Method Not Allowed' });
    const check = caller(req);
    const body = jsonObject(text);
    const target = textField(body, 'target_image_path');
    const current = textField(body, 'current_image_path');
    const email = textField(body, 'app_user');
    fixedNumber(body, 'threshold', 25);
    fixedNumber(body, 'min_region_area', 200);
    requireUser(check, email);
    const shape = scenario.compare ?? {};
    if (scenario.compareDelayMs > 0) await sleep(scenario.compareDelayMs);
    if (shape.status !== undefined || shape.json !== undefined || shape.text !== undefined) return sendOverride(res, shape);
    const frame = await storedImage(target, 'figma-extracts', email);
    const capture = await storedImage(current, 'web-extracts', email);

    const stamp = comparisonStamp();
    const folder = `${email}/cmp_${stamp}`;
    const captureBase = capture.name.split('/').pop().replace(/\.[^.]*$/, '');
    const size = pngSize(capture.bytes) ?? pngSize(frame.bytes) ?? { width: 1440, height: 1024 };
    const report = comparisonReport(size, pngSize(frame.bytes));
    const reportText = {
      'no-corrections': () => JSON.stringify({ summary: report.summary }, null, 2),
      'null-corrections': () => JSON.stringify({ ...report, corrections: null }, null, 2),
      invalid: () => '{"summary": {"similarity_percentage": 87.4',
    }[shape.report]?.() ?? JSON.stringify(report, null, 2);
    const write = (name, bytes, type) => storage.put('comparisons-done', `${folder}/${name}`, bytes, type);
    await write(`${captureBase}_error_map.png`, capture.bytes, 'image/png');
    await write(`${captureBase}_vis_regr.png`, frame.bytes, 'image/png');
    await write(`${captureBase}_errors_report.json`, reportText, 'application/json');
    if (shape.capitalPng) await write('X.PNG', makePng(16, 16), 'image/png');
    if (shape.outputFolder === 'no-slash') {
      // A later comparison whose folder name begins with this one's.
      const sibling = `${folder}0`;
      await storage.put('comparisons-done', `${sibling}/other_error_map.png`, makePng(64, 48, { seed: 3 }), 'image/png');
      await storage.put('comparisons-done', `${sibling}/other_errors_report.json`, JSON.stringify(comparisonReport({ width: 64, height: 48 })), 'application/json');
    }

    const score = report.summary.similarity_percentage;
    const answer = {};
    if (shape.outputFolder !== 'none') answer.output_folder = shape.outputFolder === 'no-slash' ? folder : `${folder}/`;
    Object.assign(answer, {
      comparison_score: score,
      differences_detected: report.corrections.length,
      explanation:
        `Found ${report.corrections.length} differences between the design and the capture:\n` +
        report.corrections.map((c) => `  ${c.id}.  ${c.message}`).join('\n') +
        `\n\nSimilarity:    ${score}%`,
      annotated_image: makePng(24, 16, { seed: 2 }).toString('base64'),
      details: { threshold: 25, min_region_area: 200, image_size: size, regions: report.corrections.map((c) => c.region) },
    });
    return sendJson(res, 200, answer);
  }

  // ---- server ----------------------------------------------------------------

  const endpoints = {
    '/sas-issuer-backend/generate_sas': generateSas,
    '/figma-extractor/extract_figma': extractFigma,
    '/quorvend-backend-20251202/PRO/v1/error_detection': compareImages,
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
      readBody(req, MAX_BODY_BYTES)
        .then((body) => {
          // The body text as the page sent it.
          log.body = body === '' ? null : body;
          if (!handler) throw new Refusal(404, { detail: 'Not Found' });
          return handler(req, res, url, body);
        })
        .catch((error) => {
          if (res.headersSent) return res.destroy();
          if (error instanceof Refusal) return sendJson(res, error.status, error.body);
          if (error?.status === 413) return sendJson(res, 413, { detail: 'Request body too large' });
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
