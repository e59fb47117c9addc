// Two hosts on one PostgreSQL database behind Debian's nginx, configured
// as examples/nginx-two-hosts.conf (without TLS): the caller sees one
// address, stays on one host, and goes on with the same session on the
// other when that host is killed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { addAccount, eventually, freePort, makeHost, removeHost, startHost, startPostgres, stopHost } from './multi_host_support.mjs';

let pg, hosts = [], browser, nginx, nginxDir, address;

before(async () => {
  pg = startPostgres();
  hosts = [makeHost('host-1', pg.url), makeHost('host-2', pg.url)];
  addAccount(hosts[0], 'alice', 'alice-password-1', ['--first-name', 'Alice', '--last-name', 'Arbour']);
  await Promise.all(hosts.map(startHost));

  // The example's upstream and locations, on plain HTTP and a free port.
  const port = await freePort();
  nginxDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-nginx-'));
  // nginx's workers (another user when started as root) keep large
  // answers in temporary files here.
  fs.chmodSync(nginxDir, 0o777);
  const example = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), '../../examples/nginx-two-hosts.conf'), 'utf8');
  const upstream = example.slice(example.indexOf('upstream'), example.indexOf('}', example.indexOf('upstream')) + 1)
    .replace(/server 10\.0\.0\.11:8080/, `server ${new URL(hosts[0].url).host}`)
    .replace(/server 10\.0\.0\.12:8080/, `server ${new URL(hosts[1].url).host}`);
  const tlsServer = example.slice(example.lastIndexOf('server {'));
  const locations = tlsServer.slice(tlsServer.indexOf('    location / {'), tlsServer.lastIndexOf('}'));
  fs.writeFileSync(path.join(nginxDir, 'nginx.conf'), [
    'daemon off;', `pid ${nginxDir}/nginx.pid;`, `error_log ${nginxDir}/error.log;`, 'events {}', 'http {',
    `  access_log off; client_body_temp_path ${nginxDir}; proxy_temp_path ${nginxDir};`,
    upstream,
    `  server { listen 127.0.0.1:${port};`, locations, '  }', '}', ''].join('\n'));
  nginx = spawn('nginx', ['-c', path.join(nginxDir, 'nginx.conf'), '-p', nginxDir], { stdio: 'inherit' });
  address = `http://127.0.0.1:${port}/`;
  await eventually(async () => (await fetch(`${address}login`)).ok, 'nginx answering');
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
  nginx?.kill('SIGTERM');
  for (const h of hosts) {
    await stopHost(h);
    removeHost(h);
  }
  if (nginxDir) fs.rmSync(nginxDir, { recursive: true, force: true });
  pg?.remove();
});

test('behind the balancer a caller stays on one host and goes on on the other when it is killed', async () => {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${address}login`);
  await page.fill('#login', 'alice');
  await page.fill('#password', 'alice-password-1');
  await page.click('button[type=submit]');
  assert.equal(page.url(), address);

  // One host serves her (the balancer keeps her there): one entry online,
  // and every request finds her session.
  for (let i = 0; i < 5; ++i) {
    await page.goto(`${address}online`);
    assert.equal(page.url(), `${address}online`, 'a request went to a host that did not know the session');
  }
  const names = await page.locator('section[data-live=online] tbody').innerText();
  assert.equal(names.split('Alice Arbour').length - 1, 1, names);

  // The host that made her session is killed; the next request goes to
  // the other one, where the same session goes on.
  const made = execFileSync('psql', [pg.url, '-Atc', "SELECT convert_from(host_name, 'UTF8') FROM sessions"],
    { encoding: 'utf8' }).trim();
  const serving = hosts.find((h) => h.name === made);
  assert.ok(serving, `no host is named ${made}`);
  await stopHost(serving, 'SIGKILL');
  await page.goto(address);
  assert.equal(page.url(), address, `the session did not go on after ${made} was killed`);
  assert.match(await page.locator('.who').textContent(), /Alice Arbour/);
  await eventually(async () => {
    await page.goto(`${address}online`);
    const now = await page.locator('section[data-live=online] tbody').innerText();
    return now.split('Alice Arbour').length - 1 === 1;
  }, "the killed host's entry gone, the new one there", 30);
});
