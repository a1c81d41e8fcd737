// The table of every secret the stand-ins hand out or learn during a run:
// authorization codes, access, ID and refresh tokens, and the states and PKCE
// verifiers the clients sent, and the signatures of the SAS tokens the fake
// backend hands out. Access and ID tokens are JWT-shaped, signed with
// HS256 under a key made for this run, so a token from another run (or a
// hand-made one) never verifies.
//
// One table is shared by every stand-in of a run: the identity stand-in
// writes it, Graph and the fake backend check bearer tokens against it, and
// tests scan the app's output and the page console for any value in it.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

export const SECRET_KINDS = ['code', 'access_token', 'id_token', 'refresh_token', 'state', 'code_verifier', 'sas_signature'];

export function base64url(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

export function createTokenTable({ clock = () => Date.now() } = {}) {
  const key = randomBytes(32);
  const keyId = `quorvend-test-${randomBytes(4).toString('hex')}`;
  const entries = [];
  const byValue = new Map();

  function signature(signingInput) {
    return createHmac('sha256', key).update(signingInput).digest();
  }

  function record(kind, value, info = {}) {
    if (!SECRET_KINDS.includes(kind)) throw new Error(`unknown secret kind ${kind}`);
    if (byValue.has(value)) return byValue.get(value);
    const entry = {
      kind,
      value,
      issuedAt: clock(),
      expiresAt: info.expiresAt ?? null,
      revoked: false,
      redeemed: false,
      user: info.user ?? null,
      clientId: info.clientId ?? null,
      grant: info.grant ?? null,
      audience: info.audience ?? null,
      scope: info.scope ?? null,
      claims: info.claims ?? null,
    };
    entries.push(entry);
    byValue.set(value, entry);
    return entry;
  }

  function nameOfEntry(entry, index = entries.indexOf(entry)) {
    return `${entry.kind} #${index}${entry.user ? ` of ${entry.user}` : ''}`;
  }

  const table = {
    keyId,

    // A signed JWT over `claims` (not recorded).
    sign(claims) {
      const header = base64url(JSON.stringify({ typ: 'JWT', alg: 'HS256', kid: keyId }));
      const payload = base64url(JSON.stringify(claims));
      return `${header}.${payload}.${base64url(signature(`${header}.${payload}`))}`;
    },

    // Signs and records an access or ID token; `claims.exp` (seconds) is its expiry.
    issueJwt(kind, claims, info = {}) {
      const value = table.sign({ ...claims, uti: base64url(randomBytes(16)) });
      return record(kind, value, { ...info, claims, expiresAt: claims.exp * 1000 });
    },

    // Records an opaque secret (code, refresh token) made here.
    issueOpaque(kind, info = {}) {
      return record(kind, base64url(randomBytes(kind === 'refresh_token' ? 48 : 32)), info);
    },

    // Records a secret a client sent (its state or PKCE verifier), or one
    // another stand-in made (a SAS signature).
    learn(kind, value, info = {}) {
      if (typeof value === 'string' && value !== '') record(kind, value, info);
    },

    find(value) {
      return byValue.get(value) ?? null;
    },

    // Checks a JWT from a request: the signature under this run's key, and
    // that this table issued it. The answer carries `entry` when it is known,
    // and `reason` when it does not pass (signature, unknown, revoked,
    // expired, audience).
    verify(jwt, { audience } = {}) {
      const parts = typeof jwt === 'string' ? jwt.split('.') : [];
      if (parts.length !== 3) return { ok: false, reason: 'malformed' };
      const expected = signature(`${parts[0]}.${parts[1]}`);
      const given = Buffer.from(parts[2], 'base64url');
      if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
        return { ok: false, reason: 'signature' };
      }
      const entry = byValue.get(jwt);
      if (!entry) return { ok: false, reason: 'unknown' };
      if (entry.revoked) return { ok: false, reason: 'revoked', entry };
      if (entry.expiresAt !== null && entry.expiresAt <= clock()) return { ok: false, reason: 'expired', entry };
      if (audience !== undefined && entry.audience !== audience) return { ok: false, reason: 'audience', entry };
      return { ok: true, entry, claims: entry.claims };
    },

    // Revokes every token of one grant (the chain started by one code).
    revokeGrant(grant) {
      for (const entry of entries) if (entry.grant === grant) entry.revoked = true;
    },

    // Copies of the entries, oldest first, optionally of one kind.
    list(kind) {
      return entries.filter((e) => kind === undefined || e.kind === kind).map((e) => ({ ...e }));
    },

    // The name of a recorded secret ("access_token #3 of alice"), the form
    // leaksIn answers with; null for a value the table does not hold.
    nameOf(value) {
      const entry = byValue.get(value);
      return entry ? nameOfEntry(entry) : null;
    },

    // Which recorded secrets occur in `text` (as they are or URL-encoded).
    // The answer names each by kind, number and user, never by its value,
    // so a failing assertion does not print the secret again.
    leaksIn(text) {
      const found = [];
      entries.forEach((entry, index) => {
        const forms = new Set([entry.value, encodeURIComponent(entry.value)]);
        for (const form of forms) {
          if (text.includes(form)) {
            found.push(nameOfEntry(entry, index));
            break;
          }
        }
      });
      return found;
    },
  };
  return table;
}

