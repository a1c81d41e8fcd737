// The identity platform stand-in: one HTTPS server on 127.0.0.1 that answers
// as the sign-in host (OpenID configuration, authorize, token, logout, keys)
// and as Microsoft Graph (GET /v1.0/me), told apart by the Host header. It
// speaks what the Microsoft identity platform speaks to a public client:
// authorization code with PKCE (S256 only, RFC 8252 8.1), codes bound to
// client, redirect address, challenge, scope and nonce and redeemed once,
// rotating refresh tokens, client_info, CORS for single-page origins, and its
// error JSON ("AADSTS…" descriptions with trace lines).
//
// Tests steer it through `control` (the current user, error scenarios, short
// lifetimes, delays) and read what it issued from the shared token table.
// It never logs a query, a code or a token.
import https from 'node:https';
import { createHash, randomUUID } from 'node:crypto';
import { createTokenTable, base64url } from './token-table.mjs';
import { TEST_USERS } from './test-users.mjs';
import { ROAD } from './road.mjs';
import { readBody } from './request-body.mjs';

// Microsoft Graph's application id: the audience of a Graph access token.
export const GRAPH_RESOURCE = '00000003-0000-0000-c000-000000000000';
const GRAPH_SCOPES = ['User.Read'];
const OIDC_SCOPES = new Set(['openid', 'profile', 'email', 'offline_access']);

const CODE_LIFETIME_MS = 10 * 60 * 1000;
const REFRESH_LIFETIME_MS = 24 * 60 * 60 * 1000;
// Lifetimes of no round number, as the platform's own vary: a reader that
// assumes an hour is caught.
const ID_TOKEN_LIFETIME_S = 3900;
const MAX_BODY_BYTES = 64 * 1024;
const ECHO_LIMIT = 80;

// The platform's error codes the stand-in answers with (error, AADSTS code,
// message). Tests match a refusal by `message`.
export const AAD_ERRORS = Object.freeze({
  tenantNotFound: { error: 'invalid_tenant', code: 90002, message: 'Tenant not found.' },
  missingParameter: { error: 'invalid_request', code: 900144, message: 'The request body must contain the following parameter: ' },
  malformed: { error: 'invalid_request', code: 9002313, message: 'Invalid request. Request is malformed or invalid.' },
  duplicateParameter: { error: 'invalid_request', code: 90015, message: 'Requested query string is too long or a parameter is repeated.' },
  unknownClient: { error: 'unauthorized_client', code: 700016, message: 'Application was not found in the directory.' },
  redirectMismatch: {
    error: 'invalid_request',
    code: 50011,
    message: 'The redirect URI specified in the request does not match the redirect URIs configured for the application.',
  },
  responseType: { error: 'unsupported_response_type', code: 70018, message: "The app requested an unsupported response type: only 'code' is allowed." },
  responseMode: { error: 'invalid_request', code: 900061, message: "The response mode must be 'query' or 'fragment'." },
  pkceRequired: { error: 'invalid_request', code: 9002325, message: 'Proof Key for Code Exchange is required for cross-origin authorization code redemption.' },
  pkceMethod: { error: 'invalid_request', code: 501491, message: "Invalid code_challenge_method: only 'S256' is supported." },
  pkceChallenge: { error: 'invalid_request', code: 501491, message: 'Invalid size of Code_Challenge parameter.' },
  invalidScope: { error: 'invalid_scope', code: 70011, message: "The provided value for the input parameter 'scope' is not valid." },
  twoResources: {
    error: 'invalid_scope',
    code: 28000,
    message: 'Provided value for the input parameter scope is not valid because it contains more than one resource.',
  },
  loginRequired: { error: 'login_required', code: 50058, message: 'A silent sign-in request was sent but no user is signed in.' },
  grantType: { error: 'unsupported_grant_type', code: 70003, message: 'The app requested an unsupported grant type.' },
  codeUnknown: { error: 'invalid_grant', code: 9002313, message: 'Invalid request. Request is malformed or invalid.' },
  codeExpired: { error: 'invalid_grant', code: 70008, message: 'The provided authorization code or refresh token has expired due to inactivity.' },
  codeRedeemed: {
    error: 'invalid_grant',
    code: 54005,
    message: 'OAuth2 Authorization code was already redeemed, please retry with a new valid code or use an existing refresh token.',
  },
  codeOtherClient: { error: 'invalid_grant', code: 70000, message: 'The provided grant was issued to another client.' },
  codeRedirect: { error: 'invalid_grant', code: 50011, message: 'The redirect URI does not match the one the authorization code was issued for.' },
  verifierMismatch: {
    error: 'invalid_grant',
    code: 50148,
    message: 'The code_verifier does not match the code_challenge supplied in the authorization request for PKCE.',
  },
  scopeNotGranted: { error: 'invalid_grant', code: 65001, message: 'The user or administrator has not consented to use the application with these scopes.' },
  spaNeedsOrigin: {
    error: 'invalid_request',
    code: 9002327,
    message: "Tokens issued for the 'Single-Page Application' client-type may only be redeemed via cross-origin requests.",
  },
  nativeWithOrigin: {
    error: 'invalid_request',
    code: 9002326,
    message: "Cross-origin token redemption is permitted only for the 'Single-Page Application' client-type.",
  },
  originNotAllowed: { error: 'invalid_request', code: 9002326, message: 'Cross-origin token redemption is not permitted for this origin.' },
  refreshRevoked: { error: 'invalid_grant', code: 50173, message: 'The provided grant has expired due to it being revoked, a fresh auth token is needed.' },
  refreshExpired: { error: 'invalid_grant', code: 700082, message: 'The refresh token has expired due to inactivity.' },
  accessDenied: { error: 'access_denied', code: 65004, message: 'User declined to consent to access the app.' },
});

const DEFAULT_SCENARIO = Object.freeze({
  // { error, description } : every authorize redirect carries this error.
  authorizeError: null,
  // { status, error?, description?, body?, grant?, times? } : the token
  // endpoint answers this instead (400 with the platform's error JSON, or a
  // non-JSON body for any other status), for one grant type or every one,
  // `times` times or until cleared.
  tokenFailure: null,
  // Milliseconds the token endpoint waits before it answers.
  tokenDelayMs: 0,
  // Lifetime of each access token issued, in seconds.
  expiresIn: 4799,
  // "refuse": every refresh grant fails with invalid_grant.
  refresh: 'rotate',
  // "refuse": a silent authorize (prompt=none) answers login_required.
  silent: 'allow',
  // The platform issues refresh tokens only for the offline_access scope;
  // true makes the stand-in do the same (off by default: see README).
  requireOfflineAccess: false,
  // "any": Graph accepts an access token of any audience from the table.
  graphAudience: 'graph',
});

function head(text) {
  const value = String(text ?? '');
  return value.length > ECHO_LIMIT ? `${value.slice(0, ECHO_LIMIT)}…` : value;
}

function azureTimestamp(date) {
  return `${date.toISOString().slice(0, 19).replace('T', ' ')}Z`;
}

function challengeOf(verifier) {
  return base64url(createHash('sha256').update(verifier, 'ascii').digest());
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// A form or query with each name at most once; null when a name repeats.
function singleParams(searchParams) {
  const params = new Map();
  for (const [name, value] of searchParams) {
    if (params.has(name)) return null;
    params.set(name, value);
  }
  return params;
}


export async function startIdentityStandIn({
  tls,
  host = '127.0.0.1',
  signinHost = ROAD.signinHost,
  graphHost = ROAD.graphHost,
  tenantId = ROAD.tenantId,
  clients = [{ clientId: ROAD.clientId, redirectUris: [{ uri: ROAD.desktopRedirectUri, type: 'native' }] }],
  allowedOrigins = [ROAD.windowOrigin],
  users = TEST_USERS,
  user = users[0]?.id ?? null,
  table = createTokenTable(),
  clock = () => Date.now(),
} = {}) {
  if (!tls?.cert || !tls?.key) throw new Error('the identity stand-in needs tls.cert and tls.key (PEM)');
  const issuer = `https://${signinHost}/${tenantId}/v2.0`;
  const registrations = new Map(
    clients.map((c) => [c.clientId, new Map(c.redirectUris.map((r) => [r.uri, r.type ?? 'spa']))]),
  );
  const origins = new Set(allowedOrigins);
  const usersById = new Map(users.map((u) => [u.id, u]));
  const codes = new Map();
  const refreshTokens = new Map();
  const requests = [];
  let scenario = { ...DEFAULT_SCENARIO };
  let currentUser = user;
  // The browser's sign-in session, which a silent authorize needs (set by an
  // interactive sign-in, ended by logout).
  let session = null;

  const now = () => clock();
  const seconds = () => Math.floor(now() / 1000);

  function userRecord(id) {
    const found = usersById.get(id);
    if (!found) throw new Error(`no test user "${id}" (known: ${[...usersById.keys()].join(', ')})`);
    return found;
  }

  // ---- answers -------------------------------------------------------------

  function setCors(req, res) {
    const origin = req.headers.origin;
    if (origin && origins.has(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
    }
  }

  function send(res, status, body, type, headers = {}) {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(body);
  }
  const sendJson = (res, status, value, headers) =>
    send(res, status, JSON.stringify(value), 'application/json; charset=utf-8', headers);

  function description(kind, detail = '', correlation = randomUUID()) {
    return (
      `AADSTS${kind.code}: ${kind.message}${detail}\r\nTrace ID: ${randomUUID()}\r\n` +
      `Correlation ID: ${correlation}\r\nTimestamp: ${azureTimestamp(new Date(now()))}`
    );
  }

  function errorJson(kind, detail, req) {
    const correlation = req.headers['client-request-id'] || randomUUID();
    return {
      error: kind.error,
      error_description: description(kind, detail, correlation),
      error_codes: [kind.code],
      timestamp: azureTimestamp(new Date(now())),
      trace_id: randomUUID(),
      correlation_id: correlation,
      error_uri: `https://${signinHost}/error?code=${kind.code}`,
    };
  }

  // The page the platform shows when it cannot trust the redirect address.
  function errorPage(res, status, kind, detail = '') {
    send(
      res,
      status,
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign in</title></head><body>` +
        `<h1>Sorry, but we're having trouble signing you in.</h1><p>${escapeHtml(description(kind, detail))}</p></body></html>`,
      'text/html; charset=utf-8',
    );
  }

  function redirectTo(res, target, mode, pairs) {
    const params = new URLSearchParams(pairs.filter(([, v]) => v !== undefined && v !== null)).toString();
    let location = target;
    if (params !== '') location = mode === 'fragment' ? `${target}#${params}` : `${target}${target.includes('?') ? '&' : '?'}${params}`;
    res.writeHead(302, { Location: location, 'Cache-Control': 'no-store' });
    res.end();
  }

  // ---- scopes and tokens ---------------------------------------------------

  // The resource a scope list asks for: its audience, its scope names, and
  // the `scope` text of the token answer. Null with an error kind when the
  // list names an unknown scope or two resources.
  function resourceOf(scopes) {
    const resources = new Map();
    for (const scope of scopes) {
      if (OIDC_SCOPES.has(scope)) continue;
      const match = /^api:\/\/([^/]+)\/([^/]+)$/.exec(scope);
      if (match && registrations.has(match[1]) && match[2] === 'access_as_user') {
        const audience = `api://${match[1]}`;
        resources.set(audience, [...(resources.get(audience) ?? []), match[2]]);
      } else if (GRAPH_SCOPES.includes(scope)) {
        resources.set(GRAPH_RESOURCE, [...(resources.get(GRAPH_RESOURCE) ?? []), scope]);
      } else {
        return { kind: AAD_ERRORS.invalidScope };
      }
    }
    if (resources.size > 1) return { kind: AAD_ERRORS.twoResources };
    if (resources.size === 0) {
      return { audience: GRAPH_RESOURCE, scp: ['openid', 'profile', 'email', ...GRAPH_SCOPES], text: null };
    }
    const [[audience, names]] = resources;
    const text = names.map((n) => (audience === GRAPH_RESOURCE ? n : `${audience}/${n}`)).join(' ');
    return { audience, scp: names, text };
  }

  function subjectFor(account, clientId) {
    return base64url(createHash('sha256').update(`${account.oid}:${clientId}`).digest()).slice(0, 43);
  }

  function profileClaims(account, scopes) {
    const claims = {};
    if (scopes.has('profile')) {
      if (account.name !== null) claims.name = account.name;
      claims.preferred_username = account.username;
    }
    if (scopes.has('email') && account.email !== null) claims.email = account.email;
    return claims;
  }

  // Issues the token answer for one grant. `grant` ties every token of one
  // sign-in together (a redeemed-twice code revokes them all).
  function tokenAnswer({ account, clientId, scopes, nonce, grant, clientInfo, redirectType }) {
    const resource = resourceOf(scopes);
    const iat = seconds();
    const expiresIn = scenario.expiresIn;
    const base = { iss: issuer, iat, nbf: iat, oid: account.oid, sub: subjectFor(account, clientId), tid: tenantId, ver: '2.0' };
    const info = { user: account.id, clientId, grant };
    const access = table.issueJwt(
      'access_token',
      { aud: resource.audience, ...base, exp: iat + expiresIn, azp: clientId, scp: resource.scp.join(' '), ...profileClaims(account, scopes) },
      { ...info, audience: resource.audience, scope: resource.text },
    );
    const answer = {
      token_type: 'Bearer',
      scope: resource.text ?? [...scopes].join(' '),
      expires_in: expiresIn,
      ext_expires_in: expiresIn,
      access_token: access.value,
    };
    if (!scenario.requireOfflineAccess || scopes.has('offline_access')) {
      const refresh = table.issueOpaque('refresh_token', { ...info, expiresAt: now() + REFRESH_LIFETIME_MS });
      refreshTokens.set(refresh.value, { account, clientId, scopes, grant, redirectType });
      answer.refresh_token = refresh.value;
    }
    if (scopes.has('openid')) {
      const claims = { aud: clientId, ...base, exp: iat + ID_TOKEN_LIFETIME_S, ...profileClaims(account, scopes) };
      if (nonce) claims.nonce = nonce;
      answer.id_token = table.issueJwt('id_token', claims, { ...info, audience: clientId }).value;
    }
    if (clientInfo) answer.client_info = base64url(JSON.stringify({ uid: account.oid, utid: tenantId }));
    return answer;
  }

  // ---- authorize -------------------------------------------------------------

  async function authorize(req, res, params) {
    const clientId = params.get('client_id');
    const redirectUri = params.get('redirect_uri');
    if (!clientId) return errorPage(res, 400, AAD_ERRORS.missingParameter, "'client_id'");
    const redirects = registrations.get(clientId);
    if (!redirects) return errorPage(res, 400, AAD_ERRORS.unknownClient, ` Client: '${head(clientId)}'.`);
    if (!redirectUri || !redirects.has(redirectUri)) {
      return errorPage(res, 400, AAD_ERRORS.redirectMismatch, ` Redirect URI: '${head(redirectUri)}'.`);
    }
    const state = params.get('state');
    const responseMode = params.get('response_mode') ?? 'query';
    const fail = (kind, detail = '') =>
      redirectTo(res, redirectUri, responseMode === 'fragment' ? 'fragment' : 'query', [
        ['error', kind.error],
        ['error_description', description(kind, detail)],
        ['state', state],
      ]);
    if (responseMode !== 'query' && responseMode !== 'fragment') return fail(AAD_ERRORS.responseMode);
    if (params.get('response_type') !== 'code') return fail(AAD_ERRORS.responseType);
    const challenge = params.get('code_challenge');
    if (!challenge) return fail(AAD_ERRORS.pkceRequired);
    if (params.get('code_challenge_method') !== 'S256') return fail(AAD_ERRORS.pkceMethod);
    if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) return fail(AAD_ERRORS.pkceChallenge);
    const scopes = new Set((params.get('scope') ?? '').split(' ').filter(Boolean));
    if (scopes.size === 0) return fail(AAD_ERRORS.missingParameter, "'scope'");
    const resource = resourceOf(scopes);
    if (resource.kind) return fail(resource.kind);
    if (scenario.authorizeError) {
      const { error, description: text } = scenario.authorizeError;
      return redirectTo(res, redirectUri, responseMode, [
        ['error', error],
        ['error_description', text],
        ['state', state],
      ]);
    }

    let account;
    if (params.get('prompt') === 'none') {
      if (scenario.silent === 'refuse' || session === null) return fail(AAD_ERRORS.loginRequired);
      account = userRecord(session.user);
    } else if (params.has('qv_user')) {
      account = usersById.get(params.get('qv_user'));
      if (!account) return errorPage(res, 400, AAD_ERRORS.malformed, ' Unknown test user.');
    } else if (currentUser !== null) {
      account = userRecord(currentUser);
    } else {
      return chooser(res, params);
    }
    session = { user: account.id, id: session?.id ?? randomUUID() };

    const grant = randomUUID();
    const code = table.issueOpaque('code', { user: account.id, clientId, grant, expiresAt: now() + CODE_LIFETIME_MS });
    table.learn('state', state, { user: account.id, clientId, grant });
    codes.set(code.value, {
      clientId,
      redirectUri,
      redirectType: redirects.get(redirectUri),
      challenge,
      scopes,
      nonce: params.get('nonce'),
      account,
      grant,
    });
    return redirectTo(res, redirectUri, responseMode, [
      ['code', code.value],
      ['client_info', params.get('client_info') === '1' ? base64url(JSON.stringify({ uid: account.oid, utid: tenantId })) : null],
      ['state', state],
      ['session_state', session.id],
    ]);
  }

  // For by-hand runs with no current user: one button per test user, which
  // posts the same request back with the choice.
  function chooser(res, params) {
    const hidden = [...params]
      .map(([n, v]) => `<input type="hidden" name="${escapeHtml(n)}" value="${escapeHtml(v)}">`)
      .join('');
    const buttons = [...usersById.values()]
      .map(
        (u) =>
          `<p><button type="submit" name="qv_user" value="${escapeHtml(u.id)}">` +
          `${escapeHtml(u.name ?? '(no name)')} &lt;${escapeHtml(u.email ?? u.username)}&gt;</button></p>`,
      )
      .join('');
    send(
      res,
      200,
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign in to your account</title></head><body>` +
        `<h1>Pick an account</h1><form method="post">${hidden}${buttons}</form></body></html>`,
      'text/html; charset=utf-8',
      { 'Content-Security-Policy': "default-src 'none'" },
    );
  }

  // ---- token -----------------------------------------------------------------

  // A cross-origin redemption must come from an allowed origin, and only
  // tokens of single-page redirect addresses may be redeemed cross-origin.
  function originProblem(req, redirectType) {
    const origin = req.headers.origin;
    if (redirectType === 'spa') {
      if (!origin) return AAD_ERRORS.spaNeedsOrigin;
      if (!origins.has(origin)) return AAD_ERRORS.originNotAllowed;
    } else if (origin) {
      return AAD_ERRORS.nativeWithOrigin;
    }
    return null;
  }

  function requestedScopes(params, granted) {
    const text = params.get('scope');
    if (!text) return { scopes: granted };
    const scopes = new Set(text.split(' ').filter(Boolean));
    for (const scope of scopes) if (!OIDC_SCOPES.has(scope) && !granted.has(scope)) return { kind: AAD_ERRORS.scopeNotGranted };
    return { scopes };
  }

  function redeemCode(req, params) {
    const value = params.get('code');
    if (!value) return { status: 400, kind: AAD_ERRORS.missingParameter, detail: "'code'" };
    const code = codes.get(value);
    const entry = table.find(value);
    if (!code || !entry) return { status: 400, kind: AAD_ERRORS.codeUnknown };
    if (entry.redeemed) {
      // A code sent twice: refused, and what the first redemption issued is
      // revoked too (RFC 6749 4.1.2).
      table.revokeGrant(code.grant);
      for (const [token, refresh] of refreshTokens) if (refresh.grant === code.grant) refreshTokens.delete(token);
      return { status: 400, kind: AAD_ERRORS.codeRedeemed };
    }
    if (entry.expiresAt <= now()) return { status: 400, kind: AAD_ERRORS.codeExpired };
    if (code.clientId !== params.get('client_id')) return { status: 400, kind: AAD_ERRORS.codeOtherClient };
    if (code.redirectUri !== params.get('redirect_uri')) return { status: 400, kind: AAD_ERRORS.codeRedirect };
    const verifier = params.get('code_verifier');
    if (!verifier) return { status: 400, kind: AAD_ERRORS.missingParameter, detail: "'code_verifier'" };
    table.learn('code_verifier', verifier, { user: code.account.id, clientId: code.clientId, grant: code.grant });
    if (!/^[A-Za-z0-9._~-]{43,128}$/.test(verifier) || challengeOf(verifier) !== code.challenge) {
      return { status: 400, kind: AAD_ERRORS.verifierMismatch };
    }
    const problem = originProblem(req, code.redirectType);
    if (problem) return { status: 400, kind: problem };
    const wanted = requestedScopes(params, code.scopes);
    if (wanted.kind) return { status: 400, kind: wanted.kind };
    entry.redeemed = true;
    return {
      status: 200,
      answer: tokenAnswer({
        account: code.account,
        clientId: code.clientId,
        scopes: code.scopes,
        nonce: code.nonce,
        grant: code.grant,
        clientInfo: params.get('client_info') === '1',
        redirectType: code.redirectType,
      }),
    };
  }

  function redeemRefresh(req, params) {
    const value = params.get('refresh_token');
    if (!value) return { status: 400, kind: AAD_ERRORS.missingParameter, detail: "'refresh_token'" };
    const entry = table.find(value);
    const refresh = refreshTokens.get(value);
    if (!entry || entry.kind !== 'refresh_token') return { status: 400, kind: AAD_ERRORS.malformed };
    if (entry.revoked || !refresh) return { status: 400, kind: AAD_ERRORS.refreshRevoked };
    if (entry.expiresAt <= now() || scenario.refresh === 'refuse') return { status: 400, kind: AAD_ERRORS.refreshExpired };
    if (refresh.clientId !== params.get('client_id')) return { status: 400, kind: AAD_ERRORS.codeOtherClient };
    const problem = originProblem(req, refresh.redirectType);
    if (problem) return { status: 400, kind: problem };
    const wanted = requestedScopes(params, refresh.scopes);
    if (wanted.kind) return { status: 400, kind: wanted.kind };
    // Rotation: the refresh token used is spent.
    entry.revoked = true;
    refreshTokens.delete(value);
    return {
      status: 200,
      answer: tokenAnswer({
        account: refresh.account,
        clientId: refresh.clientId,
        scopes: wanted.scopes,
        grant: refresh.grant,
        clientInfo: params.get('client_info') === '1',
        redirectType: refresh.redirectType,
      }),
    };
  }

  // The scenario's failure for this grant, counted down when limited.
  function takeTokenFailure(grantType) {
    const failure = scenario.tokenFailure;
    if (!failure || (failure.grant && failure.grant !== grantType)) return null;
    if (failure.times !== undefined) {
      const left = failure.times - 1;
      scenario = { ...scenario, tokenFailure: left > 0 ? { ...failure, times: left } : null };
    }
    return failure;
  }

  async function token(req, res, log) {
    const params = singleParams(new URLSearchParams(await readBody(req, MAX_BODY_BYTES)));
    if (scenario.tokenDelayMs > 0) await new Promise((r) => setTimeout(r, scenario.tokenDelayMs));
    if (!params) return sendJson(res, 400, errorJson(AAD_ERRORS.duplicateParameter, '', req));
    const grantType = params.get('grant_type');
    log.grantType = grantType ?? null;
    const failure = takeTokenFailure(grantType);
    if (failure) {
      if (failure.status === 400 || failure.error) {
        return sendJson(res, failure.status ?? 400, {
          error: failure.error ?? 'invalid_grant',
          error_description: failure.description ?? '',
          error_codes: [],
          timestamp: azureTimestamp(new Date(now())),
          trace_id: randomUUID(),
          correlation_id: randomUUID(),
        });
      }
      return send(res, failure.status, failure.body ?? 'Internal Server Error', 'text/html; charset=utf-8');
    }
    const clientId = params.get('client_id');
    let outcome;
    if (!grantType) outcome = { status: 400, kind: AAD_ERRORS.missingParameter, detail: "'grant_type'" };
    else if (!clientId) outcome = { status: 400, kind: AAD_ERRORS.missingParameter, detail: "'client_id'" };
    else if (!registrations.has(clientId)) outcome = { status: 400, kind: AAD_ERRORS.unknownClient };
    else if (params.has('client_secret')) outcome = { status: 400, kind: AAD_ERRORS.malformed, detail: ' Public clients send no secret.' };
    else if (grantType === 'authorization_code') outcome = redeemCode(req, params);
    else if (grantType === 'refresh_token') outcome = redeemRefresh(req, params);
    else outcome = { status: 400, kind: AAD_ERRORS.grantType };
    if (outcome.status !== 200) return sendJson(res, outcome.status, errorJson(outcome.kind, outcome.detail ?? '', req));
    return sendJson(res, 200, outcome.answer);
  }

  // ---- the sign-in host ----------------------------------------------------

  function openidConfiguration() {
    const base = `https://${signinHost}/${tenantId}`;
    return {
      token_endpoint: `${base}/oauth2/v2.0/token`,
      token_endpoint_auth_methods_supported: ['client_secret_post', 'private_key_jwt', 'client_secret_basic'],
      jwks_uri: `${base}/discovery/v2.0/keys`,
      response_modes_supported: ['query', 'fragment', 'form_post'],
      subject_types_supported: ['pairwise'],
      id_token_signing_alg_values_supported: ['HS256'],
      response_types_supported: ['code', 'id_token', 'code id_token', 'id_token token'],
      scopes_supported: ['openid', 'profile', 'email', 'offline_access'],
      issuer,
      request_uri_parameter_supported: false,
      userinfo_endpoint: `https://${graphHost}/oidc/userinfo`,
      authorization_endpoint: `${base}/oauth2/v2.0/authorize`,
      device_authorization_endpoint: `${base}/oauth2/v2.0/devicecode`,
      http_logout_supported: true,
      frontchannel_logout_supported: true,
      end_session_endpoint: `${base}/oauth2/v2.0/logout`,
      claims_supported: ['sub', 'iss', 'aud', 'exp', 'iat', 'nonce', 'preferred_username', 'name', 'tid', 'ver', 'oid', 'email'],
      code_challenge_methods_supported: ['S256'],
      tenant_region_scope: 'EU',
      cloud_instance_name: signinHost.split('.').slice(1).join('.'),
      cloud_graph_host_name: graphHost,
      msgraph_host: graphHost,
      rbac_url: `https://${graphHost}`,
    };
  }

  function logout(req, res, params) {
    session = null;
    const target = params.get('post_logout_redirect_uri');
    const allowed =
      target &&
      ([...registrations.values()].some((r) => r.has(target)) || (URL.canParse(target) && origins.has(new URL(target).origin)));
    if (allowed) {
      const state = params.get('state');
      return redirectTo(res, target, 'query', state ? [['state', state]] : []);
    }
    return send(
      res,
      200,
      '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign out</title></head><body><h1>You signed out of your account</h1></body></html>',
      'text/html; charset=utf-8',
    );
  }

  async function signinRequest(req, res, url, log) {
    const parts = url.pathname.split('/').filter(Boolean);
    const [tenant, ...rest] = parts;
    const route = rest.join('/');
    const known = {
      'v2.0/.well-known/openid-configuration': 'openid-configuration',
      'discovery/v2.0/keys': 'keys',
      'oauth2/v2.0/authorize': 'authorize',
      'oauth2/v2.0/token': 'token',
      'oauth2/v2.0/logout': 'logout',
    }[route];
    log.endpoint = known ?? 'unknown';
    setCors(req, res);
    if (req.method === 'OPTIONS') return preflight(req, res);
    if (!known) return send(res, 404, 'Not Found', 'text/plain; charset=utf-8');
    if (tenant !== tenantId) {
      if (known === 'authorize' || known === 'logout') return errorPage(res, 400, AAD_ERRORS.tenantNotFound, ` Tenant: '${head(tenant)}'.`);
      return sendJson(res, 400, errorJson(AAD_ERRORS.tenantNotFound, ` Tenant: '${head(tenant)}'.`, req));
    }
    const method = req.method;
    if (known === 'token') {
      if (method !== 'POST') return send(res, 405, 'Method Not Allowed', 'text/plain; charset=utf-8', { Allow: 'POST' });
      return token(req, res, log);
    }
    if (known === 'authorize' && method === 'POST') {
      const form = singleParams(new URLSearchParams(await readBody(req, MAX_BODY_BYTES)));
      if (!form) return errorPage(res, 400, AAD_ERRORS.duplicateParameter);
      return authorize(req, res, form);
    }
    if (method !== 'GET') return send(res, 405, 'Method Not Allowed', 'text/plain; charset=utf-8', { Allow: 'GET' });
    const params = singleParams(url.searchParams);
    if (!params) return errorPage(res, 400, AAD_ERRORS.duplicateParameter);
    log.prompt = params.get('prompt') ?? null;
    if (known === 'openid-configuration') return sendJson(res, 200, openidConfiguration());
    // Tokens are signed with a secret key of this run: no key is published.
    if (known === 'keys') return sendJson(res, 200, { keys: [] });
    if (known === 'authorize') return authorize(req, res, params);
    return logout(req, res, params);
  }

  function preflight(req, res) {
    const origin = req.headers.origin;
    if (origin && origins.has(origin)) {
      const wanted = String(req.headers['access-control-request-headers'] ?? '');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS');
      if (/^[A-Za-z0-9!#$%&'*+.^_`|~, -]*$/.test(wanted) && wanted !== '') res.setHeader('Access-Control-Allow-Headers', wanted);
      res.setHeader('Access-Control-Max-Age', '600');
    }
    res.writeHead(204);
    res.end();
  }

  // ---- Graph ---------------------------------------------------------------

  function graphError(res, status, code, message) {
    sendJson(res, status, {
      error: { code, message, innerError: { date: new Date(now()).toISOString().slice(0, 19), 'request-id': randomUUID() } },
    });
  }

  function graphRequest(req, res, url, log) {
    log.endpoint = url.pathname === '/v1.0/me' ? 'graph-me' : 'graph-unknown';
    setCors(req, res);
    if (req.method === 'OPTIONS') return preflight(req, res);
    if (url.pathname !== '/v1.0/me') return graphError(res, 404, 'Request_ResourceNotFound', 'Resource not found.');
    if (req.method !== 'GET') return graphError(res, 405, 'Request_BadRequest', 'Method not allowed.');
    const authorization = String(req.headers.authorization ?? '');
    const bearer = /^Bearer (.+)$/.exec(authorization);
    if (!bearer) return graphError(res, 401, 'InvalidAuthenticationToken', 'Access token is empty.');
    const check = table.verify(bearer[1], scenario.graphAudience === 'any' ? {} : { audience: GRAPH_RESOURCE });
    if (!check.ok) {
      const messages = {
        audience: 'Access token validation failure. Invalid audience.',
        expired: 'Lifetime validation failed, the token is expired.',
        revoked: 'Access token has been revoked.',
      };
      return graphError(res, 401, 'InvalidAuthenticationToken', messages[check.reason] ?? 'Access token validation failure.');
    }
    const account = userRecord(check.entry.user);
    const [givenName = null, ...rest] = (account.name ?? '').split(' ').filter(Boolean);
    return sendJson(res, 200, {
      '@odata.context': `https://${graphHost}/v1.0/$metadata#users/$entity`,
      businessPhones: [],
      displayName: account.name,
      givenName,
      jobTitle: null,
      mail: account.email,
      mobilePhone: null,
      officeLocation: null,
      preferredLanguage: null,
      surname: rest.length > 0 ? rest.join(' ') : null,
      userPrincipalName: account.username,
      id: account.oid,
    });
  }

  // ---- server ----------------------------------------------------------------

  const server = https.createServer(
    { cert: tls.cert, key: tls.key, requestTimeout: 15000, headersTimeout: 10000, keepAliveTimeout: 5000, maxHeaderSize: 16384 },
    (req, res) => {
      const hostName = String(req.headers.host ?? '').toLowerCase().replace(/:443$/, '');
      const log = { host: hostName, method: req.method, endpoint: null, status: null, origin: req.headers.origin ?? null };
      requests.push(log);
      res.on('finish', () => {
        log.status = res.statusCode;
      });
      let url;
      try {
        url = new URL(req.url, `https://${hostName || signinHost}`);
      } catch {
        return send(res, 400, 'Bad Request', 'text/plain; charset=utf-8');
      }
      const handler = hostName === signinHost ? signinRequest : hostName === graphHost ? graphRequest : null;
      if (!handler) return send(res, 421, 'Misdirected Request', 'text/plain; charset=utf-8');
      Promise.resolve(handler(req, res, url, log)).catch((error) => {
        if (!res.headersSent) send(res, error.status ?? 500, error.status === 413 ? 'Payload Too Large' : 'Internal Server Error', 'text/plain');
        else res.destroy();
        if (!error.status) process.stderr.write(`identity stand-in: ${req.method} ${url.pathname}: ${error.message}\n`);
      });
    },
  );
  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolveListen);
  });
  const { port } = server.address();

  const control = {
    get user() {
      return currentUser;
    },
    // The test user every interactive authorize signs in (null: the page
    // with one button per user).
    setUser(id) {
      if (id !== null) userRecord(id);
      currentUser = id;
    },
    get scenario() {
      return { ...scenario };
    },
    // Changes part of the scenario (keys of DEFAULT_SCENARIO).
    set(changes) {
      for (const key of Object.keys(changes)) {
        if (!(key in DEFAULT_SCENARIO)) throw new Error(`unknown scenario key ${key}`);
      }
      scenario = { ...scenario, ...changes };
    },
    // Back to the defaults and the first test user; the sign-in session ends.
    reset() {
      scenario = { ...DEFAULT_SCENARIO };
      currentUser = users[0]?.id ?? null;
      session = null;
    },
    endSession() {
      session = null;
    },
    // A redirect address for the road client ("spa": a page origin's address,
    // whose origin may then call the token endpoint; "native": a desktop
    // address redeemed without an origin).
    allowRedirect(uri, type = 'spa', clientId = clients[0].clientId) {
      registrations.get(clientId).set(uri, type);
      if (type === 'spa' && URL.canParse(uri)) origins.add(new URL(uri).origin);
    },
    allowOrigin(origin) {
      origins.add(origin);
    },
    // What reached the server: host, method, endpoint, status, origin, the
    // grant type of a token request and the prompt of an authorize request.
    // Never a query value, a code or a token.
    get requests() {
      return requests.map((r) => ({ ...r }));
    },
    // A token answer as the token endpoint would give it after a sign-in of
    // `user`, without a browser (for tests that start signed in).
    issue({ user: id = currentUser, scope = `openid profile email offline_access ${ROAD.backendScope}`, clientId = clients[0].clientId, redirectType = 'spa' } = {}) {
      const scopes = new Set(scope.split(' ').filter(Boolean));
      if (resourceOf(scopes).kind) throw new Error(`scope not valid here: ${scope}`);
      return tokenAnswer({ account: userRecord(id), clientId, scopes, grant: randomUUID(), clientInfo: true, redirectType });
    },
  };

  return {
    port,
    table,
    control,
    users,
    tenantId,
    signinHost,
    graphHost,
    authority: `https://${signinHost}/${tenantId}`,
    async stop() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}
