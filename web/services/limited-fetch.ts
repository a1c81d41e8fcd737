// The page's requests to the identity platform and Microsoft Graph: each has
// a time limit, and an answer is read only up to a size limit.

export const REQUEST_TIME_LIMIT_MS = 30000;
export const RESPONSE_SIZE_LIMIT_BYTES = 1024 * 1024;

export interface LimitedResponse {
  ok: boolean;
  status: number;
  text: string;
}

async function readLimited(response: Response): Promise<string> {
  const reader = response.body?.getReader();
  if (!reader) {
    const text = await response.text();
    if (text.length > RESPONSE_SIZE_LIMIT_BYTES) throw new Error("Response too large");
    return text;
  }
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > RESPONSE_SIZE_LIMIT_BYTES) {
      await reader.cancel();
      throw new Error("Response too large");
    }
    chunks.push(value);
  }
  const whole = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    whole.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return new TextDecoder().decode(whole);
}

export async function limitedFetch(url: string, init: RequestInit = {}): Promise<LimitedResponse> {
  const response = await fetch(url, { ...init, signal: AbortSignal.timeout(REQUEST_TIME_LIMIT_MS) });
  return { ok: response.ok, status: response.status, text: await readLimited(response) };
}

// A form-encoded POST, its fields in the order given.
export function postForm(url: string, fields: Array<[string, string]>): Promise<LimitedResponse> {
  return limitedFetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields).toString(),
  });
}
