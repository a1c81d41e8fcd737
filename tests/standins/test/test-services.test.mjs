// Without the test services a stand-in fails with a text that says what is
// missing and how to get it; it never skips.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { resolve } from 'node:path';
import { STANDINS_DIR } from '../test-services.mjs';

it('startStandIns outside scripts/with-test-services.sh names what is missing', async () => {
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('QV_TEST_')));
  const script = `import(${JSON.stringify(resolve(STANDINS_DIR, 'standins.mjs'))}).then((m) => m.startStandIns())`;
  const failure = await new Promise((resolveRun) =>
    execFile(process.execPath, ['--input-type=module', '-e', script], { env, timeout: 20000 }, (error, _out, stderr) =>
      resolveRun({ code: error?.code, stderr }),
    ),
  );
  assert.notEqual(failure.code, 0);
  assert.match(failure.stderr, /The test CA is not available: QV_TEST_CA_FILE is not set\. Run the test through scripts\/with-test-services\.sh/);
});
