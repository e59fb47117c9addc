// What the browser tests share: a quillora-host serving the sample shop on
// a free port from a temporary data folder, Debian's Chromium driven by
// playwright-core, and the steps a caller takes.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const root = path.resolve(__dirname, "..", "..");
const hostProgram = process.env.QUILLORA_HOST || path.join(root, "build", "default", "bin", "quillora-host");
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

// Starts `quillora-host serve` on the sample shop in a fresh data folder.
// `prepare(dataFolder)` runs between setting the shop up and serving it
// (to change the catalogue, say). Resolves to { url, logins, data, stop,
// run } where logins holds the operator's and the caller's passwords.
async function startHost({ prepare } = {}) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "quillora-browser-"));
  let first = await serve(data);
  const logins = first.logins;
  if (prepare) {
    await first.stop();
    prepare(data);
    first = await serve(data);
  }
  const host = first;
  host.logins = logins;
  host.data = data;
  // Runs quillora-host with this host's configuration.
  host.run = (args, input) =>
    execFileSync(hostProgram, [...args, "--config", path.join(data, "host.conf")], { input, encoding: "utf8" });
  const stop = host.stop;
  host.stop = async () => {
    await stop();
    fs.rmSync(data, { recursive: true, force: true });
  };
  return host;
}

function serve(data) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostProgram, ["serve", "--data", data, "--port", "0"], {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, TZ: "UTC" },
    });
    let out = "";
    let err = "";
    const logins = {};
    const timer = setTimeout(() => reject(new Error("quillora-host did not start:\n" + out + err)), 30000);
    child.stderr.on("data", (d) => { err += d; });
    let started = false;
    child.on("exit", (code) => {
      if (started) return;
      clearTimeout(timer);
      reject(new Error(`quillora-host ended (${code}):\n${out}${err}`));
    });
    child.stdout.on("data", (d) => {
      out += d;
      for (const m of out.matchAll(/^\s+(operator|caller)\s+login: (\S+)\s+password: (\S+)$/gm))
        logins[m[1]] = { login: m[2], password: m[3] };
      const at = out.match(/ at (https?:\/\/[^\s/]+\/)/);
      if (at && out.includes("Ctrl-C") && !started) {
        started = true;
        clearTimeout(timer);
        resolve({
          url: at[1],
          logins,
          output: () => out + err,
          stop: () => new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.on("exit", () => done());
            child.kill("SIGTERM");
          }),
        });
      }
    });
  });
}

async function launchBrowser() {
  const args = typeof process.getuid === "function" && process.getuid() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath: chromiumPath, args });
}

// A page of its own (its own cookies), watching for script errors and for
// dialogs that script would open (there must be none).
// With a test context `t`, the page's context closes when the test ends,
// pass or fail (its visit then ends as when a tab is closed).
async function newCaller(browser, t, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  if (t) t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.problems = [];
  page.on("pageerror", (e) => page.problems.push(e.message));
  page.on("dialog", (d) => { page.problems.push("dialog: " + d.message()); d.dismiss(); });
  return page;
}

async function logIn(page, url, who) {
  await page.goto(url + "login");
  await page.fill("#login", who.login);
  await page.fill("#password", who.password);
  await page.click("button[type=submit]");
  await page.waitForSelector("text=Main menu");
}

async function openShop(page) {
  await page.click("button.open >> text=Product listings");
  await page.waitForSelector(".caption >> text=Sales Order Form");
}

// Presses a dialog button and waits for the next screen (or page).
async function press(page, id) {
  const before = await page.getAttribute(".screen", "data-screen").catch(() => null);
  await page.click(`button[name=button][value="${id}"]`);
  await page.waitForFunction((b) => {
    const s = document.querySelector(".screen");
    return !s || s.dataset.screen !== b;
  }, before);
}

async function caption(page) {
  return (await page.textContent(".caption")).trim();
}

// Ticks listing `index` of the order form's list (scrolling it into view).
async function tick(page, index) {
  await page.evaluate((i) => {
    const box = document.querySelector(".vlist");
    const probe = box.querySelector(".row");
    const h = probe ? probe.getBoundingClientRect().height : 16;
    box.scrollTop = Math.max(0, i * h - h);
  }, index);
  await page.click(`#o118-${index}`);
}

// The listings ticked in the order form's list.
async function ticked(page) {
  const v = await page.inputValue("input[name=s118]");
  return v ? v.split(",").map(Number) : [];
}

module.exports = { ticked, startHost, launchBrowser, newCaller, logIn, openShop, press, caption, tick, root };
