// Orders in Chromium from the order form to "Order Sent": by card and by
// cheque, a refused OK, help, Retry, the keyboard alone; then the caller's
// mail and the operator's view.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { startHost, launchBrowser, newCaller, logIn, openShop, press, caption, tick, ticked } = require("./support");

let host, browser;
before(async () => { host = await startHost(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await host?.stop(); });

test("a card order reaches Order Sent, the caller's mail and the operator's view", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  await openShop(page);
  // The form comes filled from the caller's user record, every field named.
  assert.strictEqual(await page.inputValue("#f102"), "Marguerite Doucet");
  assert.strictEqual(await page.getByLabel("Name:").inputValue(), "Marguerite Doucet");
  assert.strictEqual(await page.getAttribute("[role=listbox]", "aria-multiselectable"), "true");
  await tick(page, 0);
  await tick(page, 6);
  assert.deepStrictEqual(await ticked(page), [0, 6]);
  await page.check("input[name=g9][value='116']");
  await page.selectOption("#c119", { label: "Visa" });
  await page.fill("#f111", "4111111111111111");
  await page.fill("#f113", "09/27");
  await press(page, 1);
  assert.strictEqual(await caption(page), "Confirmation");
  const confirmation = await page.textContent("form.dialog");
  assert.match(confirmation, /2 purchases/);
  assert.match(confirmation, /\*{12}1111/);
  await press(page, 1);
  assert.strictEqual(await caption(page), "Order Sent");
  assert.ok(await page.isVisible("img.sign[alt=Information]"));
  await page.click("button[name=button][value='1']");
  await page.waitForSelector("text=Main menu");

  await page.click("nav >> text=Mail");
  await page.click("text=cc: Purchase Invoice");
  const mail = await page.textContent(".message");
  assert.match(mail, /Brass ship's lamp/);
  assert.doesNotMatch(mail, /4111111111111111/);

  const op = await newCaller(browser, t);
  await logIn(op, host.url, host.logins.operator);
  await op.goto(host.url + "operator");
  assert.match(await op.textContent("#messages"), /cc: Purchase Invoice/);
  assert.match(await op.textContent("#messages"), /Purchase Invoice/);
  assert.match(await op.textContent("#activity"), /Purchase Order submitted!/);
  const files = await op.textContent("#orders");
  assert.match(files, /\.VRB/i);
  assert.match(files, /ORDERS\.CSV/i);
  await op.click("#orders a >> text=View >> nth=0");
  assert.match(await op.textContent("pre.orderfile"), /Doucet/);
  assert.deepStrictEqual([...page.problems, ...op.problems], []);
});

test("a cheque order ends with the Mail Address box", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  await openShop(page);
  await tick(page, 2);
  await page.check("input[name=g9][value='115']");
  await page.fill("#f110", "731");
  await press(page, 1);
  assert.strictEqual(await caption(page), "Confirmation");
  assert.match(await page.textContent("form.dialog"), /cheque/i);
  await press(page, 1);
  assert.strictEqual(await caption(page), "Order Sent");
  await press(page, 1);
  assert.strictEqual(await caption(page), "Mail Address");
  assert.match(await page.textContent("#box-text"), /Please send payment to:.*41 Lower Water Street/s);
  await page.click("button[name=button][value='1']");
  await page.waitForSelector("text=Main menu");
});

test("OK without a listing is refused with a notice and the form comes back filled", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  await openShop(page);
  await page.fill("#f103", "7 Spring Garden Road");
  await press(page, 1);
  assert.strictEqual(await caption(page), "OOPS!");
  assert.match(await page.textContent("#box-text"), /No listing was selected/);
  await press(page, 1);
  assert.strictEqual(await caption(page), "Sales Order Form");
  assert.strictEqual(await page.inputValue("#f103"), "7 Spring Garden Road");
  await press(page, 2);
  await page.waitForSelector("text=Main menu");
});

test("help and back, and Retry in the confirmation keeps the selection", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  await openShop(page);
  await tick(page, 1);
  await tick(page, 3);
  await press(page, 998);
  assert.strictEqual(await caption(page), "Quillora: Help");
  assert.match(await page.textContent("[role=list]"), /HOW TO ORDER/);
  await press(page, 1);
  assert.strictEqual(await caption(page), "Sales Order Form");
  await page.check("input[name=g9][value='115']");
  await page.fill("#f110", "42");
  await press(page, 1);
  assert.strictEqual(await caption(page), "Confirmation");
  await press(page, 4);
  assert.strictEqual(await caption(page), "Sales Order Form");
  assert.deepStrictEqual(await ticked(page), [1, 3]);
  assert.strictEqual(await page.inputValue("#f110"), "42");
  await press(page, 2);
  await page.waitForSelector("text=Main menu");
});

test("an order with the keyboard alone, from login to Order Sent", async (t) => {
  const page = await newCaller(browser, t);
  await page.goto(host.url + "login");
  await page.keyboard.type(host.logins.caller.login);  // the login field has the focus
  await page.keyboard.press("Tab");
  await page.keyboard.type(host.logins.caller.password);
  await page.keyboard.press("Enter");
  await page.waitForSelector("text=Main menu");
  await page.keyboard.press("Tab");  // past the bar's links to the first entry of the menu
  for (let i = 0; i < 10; i++) {
    const focused = await page.evaluate(() => document.activeElement.textContent);
    if (/Product listings/.test(focused)) break;
    await page.keyboard.press("Tab");
  }
  await page.keyboard.press("Enter");
  await page.waitForSelector(".caption >> text=Sales Order Form");
  // Tab to the list, tick the first and third listings with the space bar.
  for (let i = 0; i < 20; i++) {
    if (await page.evaluate(() => document.activeElement.getAttribute("role") === "listbox")) break;
    await page.keyboard.press("Tab");
  }
  await page.keyboard.press("Space");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Space");
  assert.deepStrictEqual(await ticked(page), [0, 2]);
  assert.strictEqual(await page.getAttribute("#o118-2", "aria-selected"), "true");
  // On to the cheque button; the arrow keys move within the radio group.
  for (let i = 0; i < 5; i++) {
    if (await page.evaluate(() => document.activeElement.name === "g9")) break;
    await page.keyboard.press("Tab");
  }
  await page.keyboard.press("ArrowUp");
  assert.ok(await page.isChecked("input[name=g9][value='115']"));
  await page.keyboard.press("Tab");
  for (let i = 0; i < 5; i++) {
    if (await page.evaluate(() => document.activeElement.id === "f110")) break;
    await page.keyboard.press("Tab");
  }
  await page.keyboard.type("1234");
  await page.keyboard.press("Enter");  // the form's default button: OK
  await page.waitForSelector(".caption >> text=Confirmation");
  for (let i = 0; i < 5; i++) {
    if (await page.evaluate(() => document.activeElement.value === "1")) break;
    await page.keyboard.press("Tab");
  }
  await page.keyboard.press("Enter");
  await page.waitForSelector(".caption >> text=Order Sent");
  assert.deepStrictEqual(page.problems, []);
});
