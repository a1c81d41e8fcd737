// The road by hand: the stand-ins, and the road app in a WebDriver session
// (the only way found to make the web view trust the test certificate),
// left to a person until the window closes. Started by
// scripts/run-with-standins.sh inside the test services.
//
//   node tests/standins/road-by-hand.mjs [--user ID|none]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startStandIns } from './standins.mjs';
import { startWindow } from './window-harness.mjs';
import { ROAD } from './road.mjs';
import { buildDir, requireService } from './test-services.mjs';

const POLL_MS = 1000;
const FIGMA_LINK = 'https://www.figma.com/design/AbC123xyz0/Landing-page';

const args = process.argv.slice(2);
const userIndex = args.indexOf('--user');
const user = userIndex >= 0 ? args[userIndex + 1] : undefined;

// The web view saves downloads into the user's download folder; the run's
// HOME is thrown away afterwards, so it points at a folder that stays.
const downloads = resolve(process.env.QV_ROAD_DOWNLOADS || join(buildDir(), 'road-downloads'));
mkdirSync(downloads, { recursive: true });
const configHome = requireService('XDG_CONFIG_HOME', 'The run\'s configuration folder');
mkdirSync(configHome, { recursive: true });
writeFileSync(join(configHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads.replace(/["\\$`]/g, '\\$&')}"\n`);

const standins = await startStandIns(user === undefined ? {} : { user: user === 'none' ? null : user });
let window = null;
let stopping = null;

function stopAll(reason) {
  stopping ??= (async () => {
    process.stderr.write(`\n${reason}; stopping the app and the stand-ins…\n`);
    await window?.close().catch(() => {});
    await standins.stop();
  })();
  return stopping;
}
process.once('SIGINT', () => stopAll('Interrupted').then(() => process.exit(130)));
process.once('SIGTERM', () => stopAll('Terminated').then(() => process.exit(143)));

try {
  // No time limit for a person: the session lasts until the window closes.
  window = await startWindow({ standins, sessionLimitMs: 60000 });
  await window.navigate(`${ROAD.windowOrigin}/`);
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  await stopAll('The app did not start');
  process.exit(1);
}

const users = standins.identity.users
  .map((u) => `  ${u.id.padEnd(9)} ${u.email ?? '(no e-mail)'}${u.id === standins.identity.control.user ? '   ← signs in' : ''}`)
  .join('\n');
process.stdout.write(`
The road app is open, against the local stand-ins (nothing leaves this machine).

Test users (the sign-in page signs in the marked one; start with --user none
to get one button per user):
${users}

A Figma link that works:  ${FIGMA_LINK}
A live page to capture:   ${standins.liveSite.landingUrl}
A page that never loads:  ${standins.liveSite.neverLoadingUrl}
Downloads ("Download" in the viewer) go to: ${downloads}

Steering (plain HTTP, this machine only):
  identity stand-in:  ${standins.controlUrl}        (POST /user {"user":"capitals"}, /scenario, /reset)
  fake backend:       ${standins.backend.controlUrl}  (POST /scenario {"compare":{"status":500}}, /seed, /reset; GET /requests)

The window's WebDriver session (the developer pages /test-azure and
/auth-example-simple have no link in the app; open them in the window so):
  ${window.sessionUrl}
  curl -s -X POST ${window.sessionUrl}/url -H 'Content-Type: application/json' \\
    -d '{"url":"${ROAD.windowOrigin}/test-azure"}'

Close the window (or press Ctrl-C) to stop everything.
`);

// The session knows the window while it is open (asking for its handle
// leaves a page's alert alone).
for (;;) {
  await new Promise((r) => setTimeout(r, POLL_MS));
  if (stopping) break;
  try {
    await window.handle();
  } catch {
    await stopAll('The window was closed');
    break;
  }
}
