// Several `quillora-host serve` processes on one PostgreSQL database, for
// the browser tests: a throw-away server started with
// tests/support/postgres-server, each host with its own data folder, its
// own copy of the sample shop and its own name, and a free port each.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binDir = process.env.QUILLORA_BIN_DIR || path.join(sourceDir, 'build/default/bin');
const hostProgram = path.join(binDir, 'quillora-host');
const serverScript = path.join(sourceDir, 'tests/support/postgres-server');

// A PostgreSQL server of its own; stop() removes it with its folder.
export function startPostgres() {
  let folder;
  try {
    folder = execFileSync('bash', [serverScript, 'start'], { encoding: 'utf8' }).trim().split('\n').pop();
  } catch (e) {
    throw new Error(`no PostgreSQL server for the tests: ${String(e.stderr || e.message).trim()}`);
  }
  return {
    folder,
    url: `postgresql:///postgres?host=${folder}&user=quillora`,
    stop: () => execFileSync('bash', [serverScript, 'stop', folder]),
    start: () => execFileSync('bash', [serverScript, 'start', folder]),
    remove: () => execFileSync('bash', [serverScript, 'remove', folder]),
  };
}

// The configuration of host `name` in a new folder, on the database `url`.
export function makeHost(name, url) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `quillora-${name}-`));
  fs.cpSync(path.join(sourceDir, 'examples/sample-shop'), path.join(dir, 'shop'), { recursive: true });
  const config = path.join(dir, 'host.conf');
  fs.writeFileSync(
    config,
    [
      '[http]',
      'address = 127.0.0.1',
      'port = 0',
      '[host]',
      `name = ${name}`,
      'data_folder = data',
      'windows_dir = shop',
      `database = ${url}`,
      '[drives]',
      'c = shop',
      '[plugin Product listings]',
      `module = ${path.join(binDir, 'libquillora.so')}`,
      'command_line = CATALOG',
      '',
    ].join('\n'),
  );
  return { name, dir, config, process: null, url: null, output: '' };
}

// Adds an account (on the shared database) with a password of our own.
export function addAccount(host, login, password, fields = []) {
  execFileSync(hostProgram, ['users', 'add', login, '--password-stdin', '--config', host.config, ...fields], {
    input: `${password}\n`,
    encoding: 'utf8',
  });
}

// Starts `serve` for `host` and waits until it says where it listens.
export function startHost(host) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostProgram, ['serve', '--config', host.config], { stdio: ['ignore', 'pipe', 'pipe'] });
    host.process = child;
    const timer = setTimeout(() => reject(new Error(`${host.name} did not start:\n${host.output}`)), 30000);
    const read = (chunk) => {
      host.output += chunk;
      const m = host.output.match(/at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m && !host.url) {
        host.url = m[1];
        clearTimeout(timer);
        resolve(host);
      }
    };
    child.stdout.setEncoding('utf8').on('data', read);
    child.stderr.setEncoding('utf8').on('data', read);
    child.on('exit', (code, signal) => {
      if (!host.url) {
        clearTimeout(timer);
        reject(new Error(`${host.name} ended (${code ?? signal}):\n${host.output}`));
      }
    });
  });
}

// SIGTERM (a clean stop) or SIGKILL; waits for the process to end.
export function stopHost(host, signal = 'SIGTERM') {
  const child = host.process;
  host.process = null;
  host.url = null;
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.on('exit', () => resolve());
    child.kill(signal);
  });
}

export function removeHost(host) {
  fs.rmSync(host.dir, { recursive: true, force: true });
}

// Repeats `attempt` (an async function answering true when done) for a
// few seconds at most.
export async function eventually(attempt, what, seconds = 15) {
  const until = Date.now() + seconds * 1000;
  let last;
  while (Date.now() < until) {
    try {
      if (await attempt()) return;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what} did not happen${last ? `: ${last.message}` : ''}`);
}

// The account fields of a caller who can order (a postal address and a
// telephone number).
export const callerFields = (first, last) => [
  '--first-name', first, '--last-name', last, '--address1', '12 Chebucto Road', '--city', 'Halifax',
  '--state', 'NS', '--postal-code', 'B3L 1J4', '--home-phone', '902-555-0142',
];

// One board behind two hosts on a new PostgreSQL database, with callers
// alice and bob and the operator olga (added once, through host 1), and a
// headless Chromium. `boardDown` stops and removes all of it.
export async function startBoard() {
  const board = { pg: startPostgres() };
  board.host1 = makeHost('host-1', board.pg.url);
  board.host2 = makeHost('host-2', board.pg.url);
  addAccount(board.host1, 'alice', 'alice-password-1', callerFields('Alice', 'Arbour'));
  addAccount(board.host1, 'bob', 'bob-password-22', callerFields('Bob', 'Byrne'));
  addAccount(board.host1, 'olga', 'operator-pass-3', ['--operator', '--first-name', 'Olga', '--last-name', 'Ops']);
  await Promise.all([startHost(board.host1), startHost(board.host2)]);
  board.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  return board;
}

export async function boardDown(board) {
  if (!board) return;
  await board.browser?.close();
  for (const h of [board.host1, board.host2]) {
    if (!h) continue;
    await stopHost(h);
    removeHost(h);
  }
  board.pg?.remove();
}

// A screenshot of the whole page into QUILLORA_SCREENSHOT_DIR, when set.
export async function shot(page, name) {
  const screenshots = process.env.QUILLORA_SCREENSHOT_DIR;
  if (!screenshots) return;
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
}

// A TCP port on 127.0.0.1 that nothing listens on just now.
export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}
