// Time from opening the product listings to an order form the caller can
// use, in Debian's headless Chromium, on a catalogue of 32,767 listings:
// from the click on "Product listings" until the list's first rows are
// drawn and the form answers a click. Median of RUNS runs.
//
//   node bench/web/form_time.js            (after building the default preset)
// Environment: QUILLORA_HOST, CHROMIUM, RUNS (5), LISTINGS (32767).
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const support = require(path.join(__dirname, "..", "..", "tests", "browser", "support.js"));

const listings = Number(process.env.LISTINGS || 32767);
const runs = Number(process.env.RUNS || 5);
const hostProgram = process.env.QUILLORA_HOST ||
  path.join(__dirname, "..", "..", "build", "default", "bin", "quillora-host");

(async () => {
  const host = await support.startHost({
    prepare: (data) => {
      const rows = ["DESCR:30,DETAIL:20,PRICE:8", "Big Catalogue Trading Co.,Halifax NS,"];
      for (let i = 1; i <= listings; i++)
        rows.push(`Listing ${i},${["ea", "box", "doz"][i % 3]},${(i % 997) + 0.5}`);
      const csv = path.join(data, "big.csv");
      fs.writeFileSync(csv, rows.join("\r\n") + "\r\n");
      const dbf = path.join(data, "sample-shop", "shop", "CATALOG.DBF");
      fs.rmSync(dbf);
      execFileSync(hostProgram, ["catalog", "import", csv, dbf]);
    },
  });
  const browser = await support.launchBrowser();
  const times = [];
  try {
    for (let r = 0; r < runs; r++) {
      const page = await support.newCaller(browser, null);
      page.setDefaultTimeout(30000);
      await support.logIn(page, host.url, host.logins.caller);
      const start = Date.now();
      await page.click("button.open >> text=Product listings");
      await page.waitForSelector("#o118-0");
      await page.click("#o118-0");
      await page.waitForSelector("#o118-0[aria-selected=true]");
      const ms = Date.now() - start;
      const count = await page.$eval(".vlist .row:last-child", (e) => e.getAttribute("aria-setsize"));
      times.push(ms);
      console.log(`run ${r + 1}: ${ms} ms to a usable form of ${count} listings`);
      await page.click("button[name=button][value='2']");
      await page.waitForSelector("text=Main menu");
      await page.context().close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`median ${median} ms over ${runs} runs`);
  console.log(`FIG\tweb\tform_ready_ms_${listings}\t${median}`);
})().catch((e) => { console.error(e); process.exit(1); });
