// The operator's view is live: what happens shows without a reload.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { startHost, launchBrowser, newCaller, logIn, openShop, press } = require("./support");

let host, browser;
const dora = { login: "dora", password: "dora-secret-password" };
before(async () => {
  host = await startHost();
  host.run(["users", "add", "dora", "--first-name", "Dora", "--last-name", "Dunn", "--password-stdin"],
           dora.password + "\n");
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await host?.stop(); });

test("the operator's view shows a caller coming online and their instance without reloading", async (t) => {
  const op = await newCaller(browser, t);
  await logIn(op, host.url, host.logins.operator);
  await op.goto(host.url + "operator");
  await op.evaluate(() => { window.notReloaded = true; });
  const caller = await newCaller(browser, t);
  await logIn(caller, host.url, dora);
  await op.waitForFunction(() => document.querySelector("#online").textContent.includes("Dora Dunn"));
  await openShop(caller);
  await op.waitForFunction(() => document.querySelector("#instances").textContent.includes("Sales Order Form"));
  await press(caller, 2);
  await op.waitForFunction(() => document.querySelector("#instances").textContent.includes("No instance is running"));
  assert.strictEqual(await op.evaluate(() => window.notReloaded), true);
  assert.deepStrictEqual(op.problems, []);
});
