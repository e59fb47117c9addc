// Two hosts on one PostgreSQL database when things go wrong: the database
// down for a while, and a host killed with SIGKILL.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {
  boardDown,
  eventually,
  shot,
  startBoard,
  stopHost,
} from './multi_host_support.mjs';

let board, pg, host1, host2, browser;

before(async () => {
  board = await startBoard();
  ({ pg, host1, host2, browser } = board);
});

after(() => boardDown(board));

async function logInPage(host, login, password, context) {
  const page = await (context ?? (await browser.newContext())).newPage();
  await page.goto(`${host.url}login`);
  await page.fill('#login', login);
  await page.fill('#password', password);
  const response = await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  return { page, status: response[0]?.status() };
}

async function logIn(host, login, password, context) {
  const { page } = await logInPage(host, login, password, context);
  assert.equal(page.url(), host.url, `${login} is not on the main menu of ${host.name}`);
  return page;
}

// Opens the order form and fills in a card order of `rows`; leaves the
// form on screen.
async function fillCardOrder(page, rows) {
  await page.click('button:has-text("Product listings")');
  await page.waitForSelector('h1.caption:has-text("Sales Order Form")');
  for (const row of rows) await page.click(`#o118-${row}`);
  await page.fill('#f111', '4111111111111111');
  await page.fill('#f113', '09/27');
}

// OK on the form, OK on the confirmation, OK on "Order Sent".
async function sendOrder(page) {
  await page.click('button[name=button][value="1"]');
  await page.waitForSelector('h1.caption');
  await page.click('button[name=button][value="1"]');
  await page.waitForSelector('text=Order Sent');
  await shot(page, 'order-sent');
  await page.click('button[name=button][value="1"]');
  await page.waitForURL((url) => !url.pathname.startsWith('/visit'));
}

function count(text, what) {
  return text.split(what).length - 1;
}

// The operator's view on host 1, as text (a fresh login each time).
async function operatorView() {
  const page = await logIn(host1, 'olga', 'operator-pass-3');
  await page.goto(`${host1.url}operator`);
  const text = await page.locator('main').innerText();
  await page.context().close();
  return text;
}

test('while the database is down a visit finishes its order, logins are told to try again, and the mail is posted once, in order, when it is back', async () => {
  const bob = await logIn(host2, 'bob', 'bob-password-22');
  await fillCardOrder(bob, [0, 6]);
  const ordersFile = path.join(host2.dir, 'shop/shop/ORDERS.CSV');
  const before = fs.existsSync(ordersFile) ? fs.readFileSync(ordersFile, 'latin1') : '';

  pg.stop();
  await sendOrder(bob);
  // The order file on host 2's own disk has the order.
  const after = fs.readFileSync(ordersFile, 'latin1');
  assert.equal(count(after, '\n') - count(before, '\n'), 1, 'one order record was appended');

  // A login meanwhile: "try again", not "wrong password".
  const { page: alice, status } = await logInPage(host1, 'alice', 'alice-password-1');
  assert.equal(status, 503);
  assert.match(await alice.content(), /try again/i);
  assert.doesNotMatch(await alice.content(), /Wrong login/);
  await shot(alice, 'login-while-database-down');
  await alice.context().close();

  pg.start();
  let view = '';
  await eventually(async () => {
    view = await operatorView();
    return view.includes('cc: Purchase Invoice') && view.includes('ORDERS.CSV');
  }, 'the waiting mail and order record stored', 30);
  assert.equal(count(view, 'cc: Purchase Invoice'), 1, view);
  assert.equal(count(view, 'Purchase Invoice') - count(view, 'cc: Purchase Invoice'), 1, view);
  // In the order they were sent: the invoice to the operator, then the
  // caller's copy (the newest is listed first).
  const lines = view.split('\n').map((l) => l.trim());
  assert.ok(lines.indexOf('cc: Purchase Invoice') < lines.indexOf('Purchase Invoice'), view);
  // The order record waited too, and is stored once.
  assert.equal(count(view, 'ORDERS.CSV'), 1, view);
  await bob.context().close();
});

test('a host killed with SIGKILL gives back its nodes; its caller goes on on the other host, nothing doubled or lost', async () => {
  const bob = await logIn(host2, 'bob', 'bob-password-22');
  await fillCardOrder(bob, [2]);
  await sendOrder(bob);
  const before = await operatorView();
  const ordersBefore = count(before, 'ORDERS.CSV');
  const mailBefore = count(before, 'Purchase Invoice');
  assert.ok(ordersBefore >= 1 && mailBefore >= 2, before);

  await stopHost(host2, 'SIGKILL');
  // Host 1 notices: Bob's entry goes from the online list.
  await eventually(async () => {
    const page = await logIn(host1, 'alice', 'alice-password-1');
    await page.goto(`${host1.url}online`);
    const names = await page.locator('section[data-live=online] tbody').innerText();
    await page.context().close();
    return !names.includes('Bob Byrne');
  }, "the killed host's caller gone from the online list", 30);

  // Bob's browser goes on at host 1's address (as a balancer would send
  // it there): the session made on host 2 works, on a node of host 1's.
  await bob.goto(host1.url);
  if (!bob.url().startsWith(host1.url) || bob.url().endsWith('/login')) {
    await logIn(host1, 'bob', 'bob-password-22', bob.context());
  }
  await bob.goto(`${host1.url}online`);
  const online = await bob.locator('section[data-live=online] tbody').innerText();
  assert.equal(count(online, 'Bob Byrne'), 1, online);
  const nodes = await bob.locator('section[data-live=online] tbody tr td:nth-child(1)').allTextContents();
  assert.equal(new Set(nodes).size, nodes.length, `nodes ${nodes} are not unique`);

  const afterKill = await operatorView();
  assert.equal(count(afterKill, 'ORDERS.CSV'), ordersBefore, afterKill);
  assert.equal(count(afterKill, 'Purchase Invoice'), mailBefore, afterKill);
  await bob.context().close();
});
