// Logging in and out in Chromium, and a wrong password.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { startHost, launchBrowser, newCaller, logIn } = require("./support");

let host, browser;
before(async () => { host = await startHost(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await host?.stop(); });

test("a caller logs in, sees the menu and logs out", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  assert.match(await page.textContent("main"), /Product listings/);
  assert.match(await page.textContent(".who"), /Marguerite Doucet/);
  const cookies = await page.context().cookies();
  const session = cookies.find((c) => c.name === "qsid");
  assert.ok(session.httpOnly);
  assert.strictEqual(session.sameSite, "Strict");
  await page.click("text=Log out");
  await page.waitForSelector("#password");
  await page.goto(host.url + "mail");
  assert.match(await page.textContent("h1"), /401/);
  assert.deepStrictEqual(page.problems, []);
});

test("a wrong password is refused with a notice", async (t) => {
  const page = await newCaller(browser, t);
  await page.goto(host.url + "login");
  await page.fill("#login", host.logins.caller.login);
  await page.fill("#password", "not-the-password");
  await page.click("button[type=submit]");
  assert.match(await page.textContent("[role=alert]"), /Wrong login or password/);
  assert.ok(!(await page.context().cookies()).some((c) => c.name === "qsid"));
});
