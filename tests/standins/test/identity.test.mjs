// The identity stand-in and the routing proxy over real HTTPS, reached the
// way the app reaches them: CONNECT through the proxy, the test CA.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { startStandIns } from '../standins.mjs';
import { requestThroughProxy } from '../https-client.mjs';
import { AAD_ERRORS } from '../identity.mjs';
import { ROAD } from '../road.mjs';

const SPA_ORIGIN = 'http://127.0.0.1:3999';
const SPA_REDIRECT = `${SPA_ORIGIN}/auth/callback`;
const AUTHORITY = `https://${ROAD.signinHost}/${ROAD.tenantId}`;
const HOST_SCOPES = `openid profile email ${ROAD.backendScope}`;

let standins;

before(async () => {
  standins = await startStandIns({ allowRedirects: [SPA_REDIRECT] });
});
after(() => standins?.stop());
beforeEach(() => standins.identity.control.reset());

function request(url, options = {}) {
  return requestThroughProxy(url, { proxy: standins.proxy.url, ca: standins.certificates.ca, ...options });
}

function pkce() {
  const verifier = randomBytes(32).toString('base64url');
  return { verifier, challenge: createHash('sha256').update(verifier).digest('base64url') };
}

function authorizeUrl(params) {
  return `${AUTHORITY}/oauth2/v2.0/authorize?${new URLSearchParams(params)}`;
}

// The parameters of a sign-in redirect (query or fragment).
function redirectParams(location) {
  const url = new URL(location);
  return Object.fromEntries(new URLSearchParams(url.hash ? url.hash.slice(1) : url.search));
}

async function authorize({ redirectUri = ROAD.desktopRedirectUri, scope = HOST_SCOPES, extra = {} } = {}) {
  const { verifier, challenge } = pkce();
  const state = randomBytes(16).toString('base64url');
  const answer = await request(
    authorizeUrl({
      client_id: ROAD.clientId,
      response_type: 'code',
      redirect_uri: redirectUri,
      response_mode: 'query',
      scope,
      state,
      code_challenge: challenge,
      code_challenge_method: 'S256',
      ...extra,
    }),
  );
  return { answer, verifier, state, params: answer.headers.location ? redirectParams(answer.headers.location) : null };
}

async function redeem({ code, verifier, redirectUri = ROAD.desktopRedirectUri, origin, extra = {} }) {
  const headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
  if (origin) headers.Origin = origin;
  const body = new URLSearchParams({
    client_id: ROAD.clientId,
    grant_type: 'authorization_code',
    code,
    redirect_uri: redirectUri,
    code_verifier: verifier,
    ...extra,
  }).toString();
  const answer = await request(`${AUTHORITY}/oauth2/v2.0/token`, { method: 'POST', headers, body });
  return { status: answer.status, json: JSON.parse(answer.body || 'null'), headers: answer.headers };
}

async function refresh(refreshToken, { origin } = {}) {
  const headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
  if (origin) headers.Origin = origin;
  const body = new URLSearchParams({ client_id: ROAD.clientId, grant_type: 'refresh_token', refresh_token: refreshToken }).toString();
  const answer = await request(`${AUTHORITY}/oauth2/v2.0/token`, { method: 'POST', headers, body });
  return { status: answer.status, json: JSON.parse(answer.body) };
}

function claims(jwt) {
  return JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));
}

async function signIn(options = {}) {
  const { params, verifier } = await authorize(options);
  return redeem({ code: params.code, verifier, ...options });
}

describe('OpenID configuration', () => {
  it('names the endpoints the identity library needs, with CORS for allowed origins only', async () => {
    const url = `${AUTHORITY}/v2.0/.well-known/openid-configuration`;
    const allowed = await request(url, { headers: { Origin: ROAD.windowOrigin } });
    assert.equal(allowed.status, 200);
    assert.equal(allowed.headers['access-control-allow-origin'], ROAD.windowOrigin);
    const config = JSON.parse(allowed.body);
    assert.equal(config.issuer, `${AUTHORITY}/v2.0`);
    assert.equal(config.authorization_endpoint, `${AUTHORITY}/oauth2/v2.0/authorize`);
    assert.equal(config.token_endpoint, `${AUTHORITY}/oauth2/v2.0/token`);
    assert.equal(config.end_session_endpoint, `${AUTHORITY}/oauth2/v2.0/logout`);
    assert.equal(config.jwks_uri, `${AUTHORITY}/discovery/v2.0/keys`);
    const other = await request(url, { headers: { Origin: 'https://evil.example' } });
    assert.equal(other.headers['access-control-allow-origin'], undefined);
    const tenant = await request(`https://${ROAD.signinHost}/common/v2.0/.well-known/openid-configuration`);
    assert.equal(tenant.status, 400);
    assert.equal(JSON.parse(tenant.body).error, 'invalid_tenant');
  });
});

describe('sign-in with authorization code and PKCE', () => {
  it('redirects with code and state, and redeems the code once for tokens of the current user', async () => {
    standins.identity.control.setUser('capitals');
    const { answer, params, verifier, state } = await authorize({ extra: { nonce: 'nonce-1', client_info: '1' } });
    assert.equal(answer.status, 302);
    assert.ok(answer.headers.location.startsWith(`${ROAD.desktopRedirectUri}?code=`));
    assert.equal(params.state, state);
    assert.deepEqual(JSON.parse(Buffer.from(params.client_info, 'base64url')), {
      uid: standins.identity.users[3].oid,
      utid: ROAD.tenantId,
    });

    const first = await redeem({ code: params.code, verifier, extra: { client_info: '1' } });
    assert.equal(first.status, 200);
    assert.equal(first.json.token_type, 'Bearer');
    assert.equal(first.json.expires_in, 4799);
    assert.equal(first.json.scope, ROAD.backendScope);
    assert.ok(first.json.refresh_token);
    assert.ok(first.json.client_info);
    const id = claims(first.json.id_token);
    assert.equal(id.aud, ROAD.clientId);
    assert.equal(id.nonce, 'nonce-1');
    assert.equal(id.email, 'Carl.Capitals+QA@Contoso.Quorvend.test');
    assert.equal(id.preferred_username, 'Carl.Capitals+QA@Contoso.Quorvend.test');
    assert.equal(id.name, 'Carl Capitals');
    assert.equal(id.tid, ROAD.tenantId);
    for (const claim of ['oid', 'sub', 'exp', 'iat']) assert.ok(id[claim], claim);
    const access = claims(first.json.access_token);
    assert.equal(access.aud, `api://${ROAD.clientId}`);
    assert.equal(access.scp, 'access_as_user');
    assert.equal(access.exp - access.iat, 4799);
    assert.equal(standins.table.verify(first.json.access_token, { audience: `api://${ROAD.clientId}` }).ok, true);

    // The same code again: refused, and what it gave is revoked.
    const second = await redeem({ code: params.code, verifier });
    assert.equal(second.status, 400);
    assert.equal(second.json.error, 'invalid_grant');
    assert.equal(second.json.error_codes[0], AAD_ERRORS.codeRedeemed.code);
    assert.ok(second.json.error_description.startsWith(`AADSTS54005: ${AAD_ERRORS.codeRedeemed.message}\r\nTrace ID: `));
    assert.equal(standins.table.verify(first.json.access_token).reason, 'revoked');
    assert.equal((await refresh(first.json.refresh_token)).json.error_codes[0], AAD_ERRORS.refreshRevoked.code);
  });

  it('answers in the fragment when asked, as the identity library asks', async () => {
    const { params, answer } = await authorize({ redirectUri: SPA_REDIRECT, extra: { response_mode: 'fragment' } });
    assert.ok(answer.headers.location.startsWith(`${SPA_REDIRECT}#code=`));
    assert.ok(params.code);
  });

  it('gives each test user the claims of its shape', async () => {
    const cases = [
      ['noname', { name: undefined, email: 'noname@contoso.quorvend.test' }],
      ['nomail', { name: 'Nora Nomail', email: undefined, preferred_username: 'nora.nomail@contoso.quorvend.test' }],
      ['unicode', { name: 'Zoë Ångström-Łukasiewicz 山田 𝒬' }],
    ];
    for (const [user, expected] of cases) {
      standins.identity.control.setUser(user);
      const { json } = await signIn();
      const id = claims(json.id_token);
      for (const [claim, value] of Object.entries(expected)) assert.equal(id[claim], value, `${user} ${claim}`);
    }
  });

  it('refuses requests it cannot trust on its own page, and others in the redirect', async () => {
    const page = [
      ['unknown client', { client_id: 'not-registered' }, 'AADSTS700016'],
      ['unregistered redirect', { redirect_uri: 'thequorvend://other' }, 'AADSTS50011'],
    ];
    for (const [name, extra, code] of page) {
      const { answer } = await authorize({ extra });
      assert.equal(answer.status, 400, name);
      assert.equal(answer.headers.location, undefined, name);
      assert.ok(answer.body.includes(code), name);
    }
    const redirected = [
      ['no challenge', { code_challenge: '' }, 'invalid_request', AAD_ERRORS.pkceRequired],
      ['plain challenge', { code_challenge_method: 'plain' }, 'invalid_request', AAD_ERRORS.pkceMethod],
      ['implicit flow', { response_type: 'token' }, 'unsupported_response_type', AAD_ERRORS.responseType],
      ['unknown scope', { scope: 'openid api://someone-else/access_as_user' }, 'invalid_scope', AAD_ERRORS.invalidScope],
      ['two resources', { scope: `openid User.Read ${ROAD.backendScope}` }, 'invalid_scope', AAD_ERRORS.twoResources],
      ['silent without a session', { prompt: 'none' }, 'login_required', AAD_ERRORS.loginRequired],
    ];
    for (const [name, extra, error, kind] of redirected) {
      const { answer, params, state } = await authorize({ extra });
      assert.equal(answer.status, 302, name);
      assert.equal(params.error, error, name);
      assert.ok(params.error_description.startsWith(`AADSTS${kind.code}: `), name);
      assert.equal(params.state, state, name);
      assert.equal(params.code, undefined, name);
    }
  });

  it('redirects with the error a test asks for', async () => {
    standins.identity.control.set({ authorizeError: { error: 'access_denied', description: 'The user said no.' } });
    const { params, state } = await authorize();
    assert.deepEqual(params, { error: 'access_denied', error_description: 'The user said no.', state });
  });

  it('refuses a code exchange that does not match its sign-in', async () => {
    const cases = [
      ['wrong verifier', (s) => ({ ...s, verifier: pkce().verifier }), AAD_ERRORS.verifierMismatch],
      ['no verifier', (s) => ({ ...s, verifier: '' }), AAD_ERRORS.missingParameter],
      ['other redirect', (s) => ({ ...s, redirectUri: SPA_REDIRECT }), AAD_ERRORS.codeRedirect],
      ['unknown code', (s) => ({ ...s, code: 'made-up' }), AAD_ERRORS.codeUnknown],
      ['client secret', (s) => ({ ...s, extra: { client_secret: 'x' } }), AAD_ERRORS.malformed],
      ['desktop code from a page', (s) => ({ ...s, origin: SPA_ORIGIN }), AAD_ERRORS.nativeWithOrigin],
    ];
    for (const [name, change, kind] of cases) {
      const { params, verifier } = await authorize();
      const { status, json } = await redeem(change({ code: params.code, verifier }));
      assert.equal(status, 400, name);
      assert.equal(json.error, kind.error, name);
      assert.equal(json.error_codes[0], kind.code, name);
    }
    // A page's code: only from an allowed origin, and then with CORS.
    for (const [origin, kind] of [
      [undefined, AAD_ERRORS.spaNeedsOrigin],
      ['https://evil.example', AAD_ERRORS.originNotAllowed],
    ]) {
      const { params, verifier } = await authorize({ redirectUri: SPA_REDIRECT });
      const { json } = await redeem({ code: params.code, verifier, redirectUri: SPA_REDIRECT, origin });
      assert.equal(json.error_codes[0], kind.code);
    }
    const { params, verifier } = await authorize({ redirectUri: SPA_REDIRECT });
    const good = await redeem({ code: params.code, verifier, redirectUri: SPA_REDIRECT, origin: SPA_ORIGIN });
    assert.equal(good.status, 200);
    assert.equal(good.headers['access-control-allow-origin'], SPA_ORIGIN);
  });

  it('answers a CORS preflight for allowed origins', async () => {
    const answer = await request(`${AUTHORITY}/oauth2/v2.0/token`, {
      method: 'OPTIONS',
      headers: { Origin: SPA_ORIGIN, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
    });
    assert.equal(answer.status, 204);
    assert.equal(answer.headers['access-control-allow-origin'], SPA_ORIGIN);
    assert.equal(answer.headers['access-control-allow-headers'], 'content-type');
  });
});

describe('token endpoint scenarios', () => {
  it('fails, delays and shortens lifetimes on request', async () => {
    const control = standins.identity.control;
    control.set({ tokenFailure: { status: 400, error: 'invalid_grant', description: 'Refused for the test.', times: 1 } });
    const refused = await signIn();
    assert.equal(refused.status, 400);
    assert.equal(refused.json.error_description, 'Refused for the test.');
    assert.equal((await signIn()).status, 200, 'times: 1 fails once');

    control.set({ tokenFailure: { status: 500 } });
    const { params, verifier } = await authorize();
    const answer = await request(`${AUTHORITY}/oauth2/v2.0/token`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ client_id: ROAD.clientId, grant_type: 'authorization_code', code: params.code, code_verifier: verifier }).toString(),
    });
    assert.equal(answer.status, 500);
    assert.throws(() => JSON.parse(answer.body));

    control.set({ tokenFailure: null, tokenDelayMs: 300, expiresIn: 90 });
    const started = Date.now();
    const short = await signIn();
    assert.ok(Date.now() - started >= 300);
    assert.equal(short.json.expires_in, 90);
    assert.equal(claims(short.json.access_token).exp - claims(short.json.access_token).iat, 90);
  });

  it('rotates refresh tokens: each is spent by its use', async () => {
    const { json } = await signIn();
    const next = await refresh(json.refresh_token);
    assert.equal(next.status, 200);
    assert.notEqual(next.json.refresh_token, json.refresh_token);
    assert.notEqual(next.json.access_token, json.access_token);
    assert.equal((await refresh(json.refresh_token)).json.error, 'invalid_grant');
    standins.identity.control.set({ refresh: 'refuse' });
    const refused = await refresh(next.json.refresh_token);
    assert.equal(refused.json.error_codes[0], AAD_ERRORS.refreshExpired.code);
  });

  it('issues a refresh token only for offline_access when asked to behave so', async () => {
    standins.identity.control.set({ requireOfflineAccess: true });
    assert.equal((await signIn()).json.refresh_token, undefined);
    assert.ok((await signIn({ scope: `${HOST_SCOPES} offline_access` })).json.refresh_token);
  });
});

describe('by-hand runs and sign-out', () => {
  it('shows one button per user without a current user, and signs in the one chosen', async () => {
    standins.identity.control.setUser(null);
    const { answer } = await authorize();
    assert.equal(answer.status, 200);
    for (const user of standins.identity.users) assert.ok(answer.body.includes(`value="${user.id}"`));
    const form = new URLSearchParams([...answer.body.matchAll(/name="([^"]+)" value="([^"]*)"/g)]
      .filter(([, name]) => name !== 'qv_user')
      .map(([, name, value]) => [name, value.replace(/&#(\d+);/g, (_, c) => String.fromCharCode(Number(c)))]));
    form.set('qv_user', 'nomail');
    const chosen = await request(`${AUTHORITY}/oauth2/v2.0/authorize`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: form.toString(),
    });
    assert.equal(chosen.status, 302);
    assert.ok(redirectParams(chosen.headers.location).code);
  });

  it('signs in silently while the session lasts, and logout ends it', async () => {
    await authorize();
    const silent = await authorize({ redirectUri: SPA_REDIRECT, extra: { prompt: 'none' } });
    assert.ok(silent.params.code);
    const logout = await request(
      `${AUTHORITY}/oauth2/v2.0/logout?${new URLSearchParams({ post_logout_redirect_uri: SPA_ORIGIN })}`,
    );
    assert.equal(logout.status, 302);
    assert.equal(logout.headers.location, SPA_ORIGIN);
    const after = await authorize({ redirectUri: SPA_REDIRECT, extra: { prompt: 'none' } });
    assert.equal(after.params.error, 'login_required');
    const elsewhere = await request(`${AUTHORITY}/oauth2/v2.0/logout?post_logout_redirect_uri=https%3A%2F%2Fevil.example%2F`);
    assert.equal(elsewhere.status, 200);
  });
});

describe('Graph /v1.0/me', () => {
  const me = (token) => request(`https://${ROAD.graphHost}/v1.0/me`, { headers: token ? { Authorization: `Bearer ${token}` } : {} });

  it('answers the profile for a Graph token and refuses others', async () => {
    standins.identity.control.setUser('noname');
    const graph = await signIn({ scope: 'openid profile email User.Read' });
    const answer = await me(graph.json.access_token);
    assert.equal(answer.status, 200);
    const profile = JSON.parse(answer.body);
    assert.equal(profile.displayName, null);
    assert.equal(profile.mail, 'noname@contoso.quorvend.test');
    assert.equal(profile.userPrincipalName, 'noname@contoso.quorvend.test');
    assert.equal(profile.id, standins.identity.users[1].oid);

    const backend = await signIn();
    const refused = await me(backend.json.access_token);
    assert.equal(refused.status, 401);
    assert.equal(JSON.parse(refused.body).error.code, 'InvalidAuthenticationToken');
    assert.equal((await me(null)).status, 401);
    assert.equal((await me(`${graph.json.access_token.slice(0, -2)}xx`)).status, 401);
    standins.identity.control.set({ graphAudience: 'any' });
    assert.equal((await me(backend.json.access_token)).status, 200);
  });
});

describe('routing proxy', () => {
  it('tunnels only the test hosts on port 443', async () => {
    await assert.rejects(request('https://example.com/'), /refused CONNECT example.com:443 \(403/);
    standins.proxy.route('unstarted.quorvend.test', null);
    await assert.rejects(request('https://unstarted.quorvend.test/'), /502/);
    const plain = await fetch(standins.proxy.url + '/');
    assert.equal(plain.status, 403);
    const outcomes = standins.proxy.log.map((e) => `${e.target} ${e.outcome}`);
    assert.ok(outcomes.includes('example.com:443 Forbidden'));
  });
});

describe('token table', () => {
  it('holds every secret of a sign-in and finds them in a text without naming them', async () => {
    const { answer, verifier } = await authorize();
    const params = redirectParams(answer.headers.location);
    const { json } = await redeem({ code: params.code, verifier });
    const kinds = standins.table.list().filter((e) => e.grant === standins.table.find(params.code).grant).map((e) => e.kind);
    assert.deepEqual(new Set(kinds), new Set(['code', 'state', 'code_verifier', 'access_token', 'refresh_token', 'id_token']));
    const leaks = standins.table.leaksIn(`log line ${encodeURIComponent(json.refresh_token)} and ${verifier}`);
    assert.equal(leaks.length, 2);
    assert.ok(leaks.every((l) => !l.includes(verifier) && !l.includes(json.refresh_token)));
    assert.equal(standins.table.verify(standins.table.sign({ aud: 'x' })).reason, 'unknown');
  });

  it('is readable and steerable over the control interface', async () => {
    const user = await fetch(`${standins.controlUrl}/user`, { method: 'POST', body: JSON.stringify({ user: 'unicode' }) });
    assert.deepEqual(await user.json(), { user: 'unicode' });
    const { json } = await signIn();
    const tokens = await (await fetch(`${standins.controlUrl}/tokens`)).json();
    assert.ok(tokens.some((e) => e.value === json.access_token && e.user === 'unicode'));
    assert.equal((await fetch(`${standins.controlUrl.replace(/\/[0-9a-f]+$/, '/guess')}/tokens`)).status, 404);
  });
});
