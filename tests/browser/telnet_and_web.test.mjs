// A web caller in Debian's headless Chromium and a telnet caller (Debian's
// telnet client in tmux) on one host at once: each sees the other in the
// online list, and the telnet caller's leaving shows on the web page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { addAccount, eventually, freePort, makeHost, removeHost, startHost, stopHost } from './multi_host_support.mjs';

const screenshots = process.env.QUILLORA_SCREENSHOT_DIR;
let host, browser, tmuxSocket;

const caller = (first, last) => ['--first-name', first, '--last-name', last, '--city', 'Halifax'];

const tmux = (...args) => execFileSync('tmux', ['-S', tmuxSocket, '-f', '/dev/null', ...args], { encoding: 'utf8' });
const pane = () => tmux('capture-pane', '-p', '-t', '0');
const keys = (...k) => tmux('send-keys', '-t', '0', ...k);

before(async () => {
  host = makeHost('telnet-and-web', 'quillora.db');
  fs.mkdirSync(path.join(host.dir, 'data'), { recursive: true });
  const telnetPort = await freePort();
  fs.appendFileSync(host.config, `[telnet]\nport = ${telnetPort}\n`);
  addAccount(host, 'alice', 'alice-password-1', caller('Alice', 'Arbour'));
  addAccount(host, 'bob', 'bob-password-22', caller('Bob', 'Byrne'));
  await startHost(host);
  host.telnetPort = telnetPort;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  tmuxSocket = path.join(host.dir, 'tmux.sock');
});

after(async () => {
  try {
    tmux('kill-server');
  } catch {
    // no tmux server left
  }
  await browser?.close();
  if (host) {
    await stopHost(host);
    removeHost(host);
  }
});

async function onlineNames(page) {
  return page.locator('section[data-live=online] tbody tr td:nth-child(2)').allTextContents();
}

test('a web caller and a telnet caller see each other online', async () => {
  const context = await browser.newContext();
  const alice = await context.newPage();
  await alice.goto(`${host.url}login`);
  await alice.fill('#login', 'alice');
  await alice.fill('#password', 'alice-password-1');
  await alice.click('button[type=submit]');
  assert.equal(alice.url(), host.url);

  tmux('new-session', '-d', '-x', '80', '-y', '25', `telnet 127.0.0.1 ${host.telnetPort}; sleep 60`);
  await eventually(async () => pane().includes('Login:'), 'the telnet login prompt');
  keys('bob', 'Enter');
  await eventually(async () => pane().includes('Password:'), 'the password prompt');
  keys('bob-password-22', 'Enter');
  await eventually(async () => pane().includes('Your choice:'), "the telnet caller's main menu");

  // The web page shows the telnet caller ...
  await alice.goto(`${host.url}online`);
  await eventually(async () => (await onlineNames(alice)).includes('Bob Byrne'), 'Bob on the web online page');
  if (screenshots) {
    fs.mkdirSync(screenshots, { recursive: true });
    await alice.screenshot({ path: path.join(screenshots, 'web-sees-telnet-caller.png'), fullPage: true });
  }
  // ... and the telnet caller's list shows the web caller.
  keys('w');
  await eventually(async () => pane().includes('Alice Arbour'), "Alice on the telnet caller's list");
  assert.match(pane(), /Bob Byrne/);
  if (screenshots) fs.writeFileSync(path.join(screenshots, 'telnet-sees-web-caller.txt'), pane());

  // The telnet caller says goodbye: gone from the web page.
  keys('Enter', 'g');
  await eventually(async () => !(await onlineNames(alice)).includes('Bob Byrne'), 'Bob gone from the online page', 20);
});
