// A catalogue whose description holds markup: the order form shows it as
// text, and nothing of it runs.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { startHost, launchBrowser, newCaller, logIn, openShop } = require("./support");

const hostProgram = process.env.QUILLORA_HOST || path.join(__dirname, "..", "..", "build", "default", "bin", "quillora-host");
let host, browser;
before(async () => {
  host = await startHost({
    prepare: (data) => {
      const csv = path.join(data, "markup.csv");
      fs.writeFileSync(csv, [
        "DESCR:30,DETAIL:20,PRICE:8",
        "<b>Bold</b> & Co.,Halifax NS,",
        "<script>alert(1)</script>,<img src=x>,9.99",
        "Plain kettle,1 l,19.50",
        "",
      ].join("\r\n"));
      const dbf = path.join(data, "sample-shop", "shop", "CATALOG.DBF");
      fs.rmSync(dbf);
      execFileSync(hostProgram, ["catalog", "import", csv, dbf]);
    },
  });
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await host?.stop(); });

test("markup in a catalogue description shows as text", async (t) => {
  const page = await newCaller(browser, t);
  await logIn(page, host.url, host.logins.caller);
  await openShop(page);
  assert.strictEqual((await page.textContent("#t101")).trim(), "<b>Bold</b> & Co.");
  const first = await page.textContent("#o118-0");
  assert.match(first, /^<script>alert\(1\)<\/script>.*<img src=x>/);
  assert.strictEqual(await page.$$eval("form.dialog script:not([type='application/json']), form.dialog img[src=x], form.dialog b", (n) => n.length), 0);
  await page.waitForTimeout(300);
  assert.deepStrictEqual(page.problems, []);
});
