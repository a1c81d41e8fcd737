// By-hand runs: starts the stand-ins and runs a command with their
// environment, or prints that environment and waits until interrupted.
//   scripts/with-test-services.sh node tests/standins/serve.mjs [--user ID|none] [-- command args...]
// With --user none, the sign-in page shows one button per test user.
import { spawn } from 'node:child_process';
import { startStandIns } from './standins.mjs';

const args = process.argv.slice(2);
const split = args.indexOf('--');
const options = split >= 0 ? args.slice(0, split) : args;
const command = split >= 0 ? args.slice(split + 1) : [];
const userIndex = options.indexOf('--user');
const user = userIndex >= 0 ? options[userIndex + 1] : undefined;

const standins = await startStandIns(user === undefined ? {} : { user: user === 'none' ? null : user });
const shellQuote = (text) => `'${text.replace(/'/g, `'\\''`)}'`;
process.stderr.write(`stand-ins ready; control at ${standins.controlUrl}\n`);

if (command.length === 0) {
  for (const [name, value] of Object.entries(standins.env)) process.stdout.write(`export ${name}=${shellQuote(value)}\n`);
  await new Promise((resolveSignal) => {
    process.once('SIGINT', resolveSignal);
    process.once('SIGTERM', resolveSignal);
  });
  await standins.stop();
} else {
  const child = spawn(command[0], command.slice(1), { env: { ...process.env, ...standins.env }, stdio: 'inherit' });
  const code = await new Promise((resolveExit) => child.once('exit', (status) => resolveExit(status ?? 1)));
  await standins.stop();
  process.exitCode = code;
}
