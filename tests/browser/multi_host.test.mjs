// Two `quillora-host serve` processes on one PostgreSQL database, driven
// in Debian's headless Chromium: one board behind two hosts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { execFileSync } from 'node:child_process';

import {
  binDir,
  boardDown,
  eventually,
  shot,
  startBoard,
} from './multi_host_support.mjs';

let board, host1, host2, browser;

before(async () => {
  board = await startBoard();
  ({ host1, host2, browser } = board);
});

after(() => boardDown(board));

// A new browser (its own cookies) logged in on `host`.
async function logIn(host, login, password) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${host.url}login`);
  await page.fill('#login', login);
  await page.fill('#password', password);
  await page.click('button[type=submit]');
  assert.equal(page.url(), host.url, `${login} is not on the main menu of ${host.name}`);
  return page;
}

async function onlineNames(page) {
  return page.locator('section[data-live=online] tbody tr td:nth-child(2)').allTextContents();
}

test('callers on two hosts see each other online, live, on nodes of their own', async () => {
  const alice = await logIn(host1, 'alice', 'alice-password-1');
  await alice.goto(`${host1.url}online`);
  assert.deepEqual(await onlineNames(alice), ['Alice Arbour']);

  // Bob logs in on the other host: Alice's page hears of it without a reload.
  const bob = await logIn(host2, 'bob', 'bob-password-22');
  await eventually(async () => (await onlineNames(alice)).includes('Bob Byrne'), "Bob on Alice's online page");
  await bob.goto(`${host2.url}online`);
  assert.deepEqual((await onlineNames(bob)).sort(), ['Alice Arbour', 'Bob Byrne']);
  const nodes = await bob.locator('section[data-live=online] tbody tr td:nth-child(1)').allTextContents();
  assert.equal(new Set(nodes).size, 2, `nodes ${nodes} are not unique`);
  await shot(bob, 'two-hosts-online');

  // Bob leaves: Alice's list hears that too.
  await bob.click('form[action="/logout"] button');
  await eventually(async () => !(await onlineNames(alice)).includes('Bob Byrne'), "Bob gone from Alice's page");
  await alice.context().close();
  await bob.context().close();
});

test("a card order placed on host 2 is in the operator's view on host 1, and its mail is read on host 1", async () => {
  const operator = await logIn(host1, 'olga', 'operator-pass-3');
  const bob = await logIn(host2, 'bob', 'bob-password-22');
  await bob.click('button:has-text("Product listings")');
  await bob.waitForSelector('h1.caption:has-text("Sales Order Form")');
  await bob.click('#o118-0');
  await bob.click('#o118-6');
  await bob.fill('#f111', '4111111111111111');
  await bob.fill('#f113', '09/27');
  await bob.click('button[name=button][value="1"]');
  await bob.waitForSelector('h1.caption');
  await shot(bob, 'two-hosts-confirm');
  await bob.click('button[name=button][value="1"]');
  await bob.waitForSelector('text=Order Sent');
  await bob.click('button[name=button][value="1"]');

  // Host 1's operator sees host 2's order record (the card number masked
  // or not is the order file's business; the record is there).
  await eventually(async () => {
    await operator.goto(`${host1.url}operator`);
    return (await operator.content()).includes('Brass ship');
  }, "host 2's order in host 1's operator view");
  const page = await operator.content();
  assert.match(page, /host-2/, 'the operator view does not name the host of the order');
  await shot(operator, 'two-hosts-operator');

  // `orders export --all-hosts` on host 1's machine reads it from the store.
  const exported = JSON.parse(execFileSync(path.join(binDir, 'quillora-host'),
    ['orders', 'export', '--all-hosts', '--format', 'json', '--config', host1.config], { encoding: 'utf8' }));
  assert.equal(exported.length, 1);
  assert.equal(exported[0].payment, 'card');
  assert.equal(exported[0].card_number, '************1111');

  // Bob's copy of the invoice, mailed on host 2, is read on host 1.
  const bobOnHost1 = await logIn(host1, 'bob', 'bob-password-22');
  await bobOnHost1.goto(`${host1.url}mail`);
  assert.match(await bobOnHost1.content(), /Purchase Invoice/);
  await operator.context().close();
  await bob.context().close();
  await bobOnHost1.context().close();
});

test('a session made on host 1 works on host 2', async () => {
  const alice = await logIn(host1, 'alice', 'alice-password-1');
  // Both hosts are on 127.0.0.1, so the browser sends host 1's cookie to
  // host 2 as it would to a second host behind one balancer address.
  await alice.goto(host2.url);
  assert.equal(alice.url(), host2.url, 'host 2 sent the caller to the login page');
  assert.match(await alice.locator('.who').textContent(), /Alice Arbour/);
  await alice.goto(`${host2.url}mail`);
  assert.equal(alice.url(), `${host2.url}mail`);
  await alice.context().close();
});
