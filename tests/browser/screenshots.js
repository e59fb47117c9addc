// Takes the README's pictures of the sample shop (docs/*.png): the order
// form, the confirmation and the operator's view, at 1280x800 and on a
// 390x844 phone screen. Run with `npm run screenshots` after building.
"use strict";

const path = require("node:path");
const { startHost, launchBrowser, newCaller, logIn, openShop, press, tick, root } = require("./support");

(async () => {
  const host = await startHost();
  const browser = await launchBrowser();
  const docs = process.env.SCREENSHOT_DIR || path.join(root, "docs");
  try {
    for (const [suffix, viewport] of [["", { width: 1280, height: 800 }], ["-phone", { width: 390, height: 844 }]]) {
      const page = await newCaller(browser, null, viewport);
      await logIn(page, host.url, host.logins.caller);
      await openShop(page);
      await tick(page, 0);
      await tick(page, 3);
      await tick(page, 6);
      await page.selectOption("#c119", { label: "Visa" });
      await page.fill("#f111", "4111111111111111");
      await page.fill("#f113", "09/27");
      await page.focus("#f113");
      await page.evaluate(() => { document.querySelector(".vlist").scrollTop = 0; });
      await page.waitForTimeout(100);
      await page.screenshot({ path: path.join(docs, `order-form${suffix}.png`) });
      await press(page, 1);
      await page.screenshot({ path: path.join(docs, `confirmation${suffix}.png`) });
      await press(page, 1);
      await press(page, 1);
      await page.waitForSelector("text=Main menu");
      const op = await newCaller(browser, null, viewport);
      await logIn(op, host.url, host.logins.operator);
      // A second caller at the order form, for the live views to show.
      const other = await newCaller(browser, null, viewport);
      await logIn(other, host.url, host.logins.caller);
      await openShop(other);
      await op.goto(host.url + "operator");
      await op.screenshot({ path: path.join(docs, `operator${suffix}.png`), fullPage: suffix === "" });
      await Promise.all([page, op, other].map((p) => p.context().close()));
      // The closed pages' visits end after a short grace.
      await new Promise((done) => setTimeout(done, 4000));
    }
  } finally {
    await browser.close();
    await host.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
