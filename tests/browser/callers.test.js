// Several callers at once in Chromium: each sees only their own dialogs and
// mail, each one's instance hears the other come and go, a closed tab ends
// its instance with nothing recorded, and a caller reaches neither the
// operator's pages nor another caller's mail, nor changes anything without
// the page's token.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { startHost, launchBrowser, newCaller, logIn, openShop, press, caption, tick } = require("./support");

let host, browser;
const bob = { login: "bob", password: "bob-secret-password" };
before(async () => {
  host = await startHost();
  host.run(["users", "add", "bob", "--first-name", "Bob", "--last-name", "Baker", "--city", "Truro",
            "--password-stdin"], bob.password + "\n");
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await host?.stop(); });

async function nodeOf(page) {
  return Number((await page.textContent(".who")).match(/node (\d+)/)[1]);
}

// The operator's view, reloaded until `check(page)` holds (at most ~15 s).
async function operatorSees(op, check) {
  for (let i = 0; i < 60; i++) {
    await op.goto(host.url + "operator");
    if (await check(op)) return true;
    await op.waitForTimeout(250);
  }
  return false;
}

test("two callers order at once, each with their own dialogs, mail and the other's comings and goings", async (t) => {
  const op = await newCaller(browser, t);
  await logIn(op, host.url, host.logins.operator);
  const alice = await newCaller(browser, t);
  await logIn(alice, host.url, host.logins.caller);
  const aliceNode = await nodeOf(alice);
  await openShop(alice);
  const bobs = await newCaller(browser, t);
  await logIn(bobs, host.url, bob);
  const bobNode = await nodeOf(bobs);
  await openShop(bobs);
  assert.notStrictEqual(aliceNode, bobNode);
  // Each form is filled from its own caller's record.
  assert.strictEqual(await alice.inputValue("#f102"), "Marguerite Doucet");
  assert.strictEqual(await bobs.inputValue("#f102"), "Bob Baker");
  // Side by side: alice goes to the help, bob to the confirmation.
  await tick(bobs, 4);
  await bobs.check("input[name=g9][value='115']");
  await bobs.fill("#f110", "88");
  await Promise.all([press(alice, 998), press(bobs, 1)]);
  assert.strictEqual(await caption(alice), "Quillora: Help");
  assert.strictEqual(await caption(bobs), "Confirmation");
  await press(alice, 1);
  await press(bobs, 1);
  assert.strictEqual(await caption(bobs), "Order Sent");
  await press(bobs, 1);
  await press(bobs, 1);
  await bobs.waitForSelector("text=Main menu");

  // Bob leaves: alice's instance, told of him when he came, removes him.
  await bobs.click("text=Log out");
  assert.ok(await operatorSees(op, async (p) =>
    (await p.textContent("#debug")).includes(`${aliceNode}qll removing user`)), "alice's instance heard bob leave");
  // Bob comes back and opens the shop, alice leaves: bob's instance, told
  // of her in its first list, removes her.
  await logIn(bobs, host.url, bob);
  const bobNode2 = await nodeOf(bobs);
  await openShop(bobs);
  const token = await alice.getAttribute("body", "data-csrf");
  assert.strictEqual((await alice.request.post(host.url + "logout", { form: { csrf: token }, maxRedirects: 0 })).status(), 303);
  assert.ok(await operatorSees(op, async (p) =>
    (await p.textContent("#debug")).includes(`${bobNode2}qll removing user`)), "bob's instance heard alice leave");
  await press(bobs, 2);

  // Mail: bob has his copy, alice has none of his.
  await bobs.goto(host.url + "mail");
  assert.match(await bobs.textContent("main"), /cc: Purchase Invoice/);
  await logIn(alice, host.url, host.logins.caller);
  await alice.goto(host.url + "mail");
  assert.match(await alice.textContent("main"), /You have no mail/);
});

test("closing the tab mid-form ends the instance and records nothing", async (t) => {
  const op = await newCaller(browser, t);
  await logIn(op, host.url, host.logins.operator);
  const before = await (await op.goto(host.url + "operator")) && op.textContent("#orders");
  const context = await browser.newContext();
  const page = await context.newPage();
  await logIn(page, host.url, host.logins.caller);
  await openShop(page);
  await tick(page, 0);
  await page.fill("#f111", "4111111111111111");
  assert.ok(await operatorSees(op, async (p) => (await p.textContent("#instances")).includes("End instance")));
  await context.close();
  assert.ok(await operatorSees(op, async (p) => (await p.textContent("#instances")).includes("No instance is running")),
            "the instance ended");
  assert.strictEqual(await op.textContent("#orders"), await before);
  assert.doesNotMatch(await op.textContent("main"), /4111111111111111/);
});

test("a caller is refused the operator's pages and another caller's mail", async (t) => {
  const bobs = await newCaller(browser, t);
  await logIn(bobs, host.url, bob);
  const ids = await bobs.goto(host.url + "mail") && await bobs.$$eval("table.mail a", (as) => as.map((a) => a.getAttribute("href")));
  assert.ok(ids.length > 0);
  const alice = await newCaller(browser, t);
  await logIn(alice, host.url, host.logins.caller);
  const token = await alice.getAttribute("body", "data-csrf");
  for (const target of ["operator", "operator/orders?file=x"]) {
    const r = await alice.goto(host.url + target);
    assert.strictEqual(r.status(), 403, target);
    assert.match(await alice.textContent("h1"), /Forbidden/);
  }
  const r = await alice.goto(host.url + ids[0].slice(1));
  assert.strictEqual(r.status(), 404);
  const del = await alice.request.post(host.url + ids[0].slice(1) + "/delete", { form: { csrf: token }, maxRedirects: 0 });
  assert.strictEqual(del.status(), 404);
  await bobs.reload();
  assert.strictEqual((await bobs.$$("table.mail a")).length, ids.length);
});

test("a request without the page's CSRF token is refused", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  const status = await page.evaluate(async () => {
    const r = await fetch("/open", { method: "POST", body: new URLSearchParams({ plugin: "0" }) });
    return r.status;
  });
  assert.strictEqual(status, 403);
  const forged = await page.evaluate(async () => {
    const r = await fetch("/logout", { method: "POST", body: new URLSearchParams({ csrf: "0".repeat(64) }) });
    return r.status;
  });
  assert.strictEqual(forged, 403);
  await page.goto(host.url);
  assert.match(await page.textContent("main"), /Main menu/);
});
