#!/usr/bin/env python3
"""Card orders through the web host: one host on SQLite, one host on
PostgreSQL, and two hosts on one PostgreSQL database, at 64 and 256
connections each, in one run.

Each connection is one caller (an account of its own, logged in before
the clock starts) who places card orders one after another through the
pages that work without script: open "Product listings", answer the order
form (two listings, a card), the confirmation and "Order Sent". With two
hosts, the callers are shared out between them as a balancer would.

Reported per configuration and number of connections: orders per second
over the measured window, and dialog round trips (an answer posted until
the next screen is on the page) as their count per second, median and
99th percentile.

    python3 bench/multi_host.py [--bin build/default/bin] [--seconds 20]
                                [--connections 64,256]

Needs Debian's postgresql-15 (the server is a throw-away one in a
temporary folder, started with tests/support/postgres-server, with fsync
on as a real server runs).
"""
import argparse
import asyncio
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_SCRIPT = os.path.join(SOURCE, "tests", "support", "postgres-server")


# ---------------------------------------------------------------- hosts

def write_config(folder, name, database, module, nodes):
    shutil.copytree(os.path.join(SOURCE, "examples", "sample-shop"), os.path.join(folder, "shop"))
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    path = os.path.join(folder, "host.conf")
    with open(path, "w") as f:
        f.write(
            "[http]\naddress = 127.0.0.1\nport = 0\n"
            f"[host]\nname = {name}\ndata_folder = data\nwindows_dir = shop\nworkers = 4\n"
            f"nodes = {nodes}\ndatabase = {database}\n"
            "[drives]\nc = shop\n"
            f"[plugin Product listings]\nmodule = {module}\ncommand_line = CATALOG\n"
        )
    return path


def add_accounts(program, config, count):
    def add(i):
        subprocess.run(
            [program, "users", "add", f"c{i}", "--password-stdin", "--config", config, "--number", str(i + 1),
             "--first-name", "Caller", "--last-name", str(i), "--address1", "1 Quay", "--city", "Halifax",
             "--state", "NS", "--postal-code", "B3L 1J4", "--home-phone", "555-0100"],
            input=f"password-{i}-quillora\n", text=True, check=True, stdout=subprocess.DEVNULL)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(add, range(count)))


class Host:
    def __init__(self, program, config):
        self.process = subprocess.Popen([program, "serve", "--config", config], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        for line in self.process.stdout:
            m = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
            if m:
                self.port = int(m.group(1))
                break
        else:
            raise RuntimeError(f"serve did not start with {config}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


# ---------------------------------------------------------------- HTTP

class Connection:
    """One keep-alive HTTP/1.1 connection with its cookies."""

    def __init__(self, port):
        self.port = port
        self.cookies = {}
        self.reader = self.writer = None

    async def request(self, method, path, form=None):
        for attempt in range(2):
            if self.writer is None:
                self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.port)
            body = b""
            head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
            if self.cookies:
                head += "Cookie: " + "; ".join(f"{k}={v}" for k, v in self.cookies.items()) + "\r\n"
            if form is not None:
                body = "&".join(f"{k}={quote(v)}" for k, v in form).encode()
                head += "Content-Type: application/x-www-form-urlencoded\r\n"
                head += f"Origin: http://127.0.0.1:{self.port}\r\n"
            head += f"Content-Length: {len(body)}\r\n\r\n"
            try:
                self.writer.write(head.encode() + body)
                await self.writer.drain()
                return await self.response()
            except (ConnectionError, asyncio.IncompleteReadError):
                self.writer = None
                if attempt:
                    raise
        raise ConnectionError("no answer")

    async def response(self):
        status_line = await self.reader.readuntil(b"\r\n")
        status = int(status_line.split()[1])
        headers = {}
        cookies = []
        while True:
            line = (await self.reader.readuntil(b"\r\n")).decode("latin-1").rstrip("\r\n")
            if not line:
                break
            k, _, v = line.partition(":")
            k, v = k.strip().lower(), v.strip()
            if k == "set-cookie":
                cookies.append(v)
            headers[k] = v
        for c in cookies:
            name, _, rest = c.partition("=")
            self.cookies[name] = rest.split(";", 1)[0]
        if headers.get("transfer-encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int((await self.reader.readuntil(b"\r\n")).strip(), 16)
                chunk = await self.reader.readexactly(size + 2)
                if size == 0:
                    break
                body += chunk[:-2]
        else:
            body = await self.reader.readexactly(int(headers.get("content-length", "0")))
        if headers.get("connection", "").lower() == "close":
            self.writer.close()
            self.writer = None
        return status, headers, body.decode("utf-8", "replace")


def quote(s):
    from urllib.parse import quote_plus
    return quote_plus(s)


CSRF = re.compile(r'data-csrf="([0-9a-f]+)"')
SCREEN = re.compile(r'name="screen" value="(\d+)"')


class Caller:
    def __init__(self, port, number):
        self.http = Connection(port)
        self.number = number
        self.csrf = ""

    async def log_in(self):
        await self.http.request("GET", "/login")
        pre = self.http.cookies.get("qpre", "")
        for _ in range(50):
            status, _, _ = await self.http.request(
                "POST", "/login",
                [("csrf", pre), ("login", f"c{self.number}"), ("password", f"password-{self.number}-quillora")])
            if status in (302, 303):
                break
            await asyncio.sleep(0.2)  # slowed down, or the store is busy
        else:
            raise RuntimeError(f"caller {self.number} cannot log in ({status})")
        _, _, page = await self.http.request("GET", "/")
        self.csrf = CSRF.search(page).group(1)

    async def screen(self):
        """GETs /visit until a screen is on it; its number and text."""
        while True:
            status, headers, page = await self.http.request("GET", "/visit")
            if status in (302, 303):
                return None, page
            m = SCREEN.search(page)
            if m:
                return m.group(1), page
            await asyncio.sleep(0.01)  # between steps

    async def answer(self, screen, fields, round_trips):
        start = time.perf_counter()
        await self.http.request("POST", "/visit", [("csrf", self.csrf), ("screen", screen)] + fields)
        after = await self.screen()
        round_trips.append(time.perf_counter() - start)
        return after

    async def order(self, round_trips):
        await self.http.request("POST", "/open", [("csrf", self.csrf), ("plugin", "0")])
        screen, page = await self.screen()
        if "Sales Order Form" not in page:
            raise RuntimeError("the order form did not open")
        screen, page = await self.answer(
            screen, [("button", "1"), ("l118", "1"), ("s118", "0,6"), ("f111", "4111111111111111"),
                     ("f113", "09/27")], round_trips)
        screen, page = await self.answer(screen, [("button", "1")], round_trips)  # the confirmation
        if "Order Sent" not in page:
            raise RuntimeError("no 'Order Sent' box")
        screen, page = await self.answer(screen, [("button", "1")], round_trips)
        if screen is not None:
            raise RuntimeError("the visit did not end")


async def measure(ports, connections, seconds):
    callers = [Caller(ports[i % len(ports)], i) for i in range(connections)]
    sem = asyncio.Semaphore(16)

    async def log_in(c):
        async with sem:
            await c.log_in()
    await asyncio.gather(*(log_in(c) for c in callers))

    round_trips, orders, errors = [], [0], []
    window = {"start": None, "end": None}

    async def run(c):
        while time.perf_counter() < window["end"]:
            try:
                trips = []
                await c.order(trips)
                if time.perf_counter() <= window["end"]:
                    orders[0] += 1
                    round_trips.extend(trips)
            except Exception as e:  # noqa: BLE001 - counted and shown
                errors.append(str(e))
                await asyncio.sleep(0.1)

    window["start"] = time.perf_counter()
    window["end"] = window["start"] + seconds
    await asyncio.gather(*(run(c) for c in callers))
    elapsed = time.perf_counter() - window["start"]
    for c in callers:
        if c.http.writer:
            c.http.writer.close()
    return orders[0] / seconds, round_trips, errors, elapsed


# ---------------------------------------------------------------- the run

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "default", "bin"))
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--connections", default="64,256")
    ap.add_argument("--setups", default="sqlite,pg1,pg2",
                    help="which of: sqlite (1 host), pg1 (1 host), pg2 (2 hosts on one database)")
    args = ap.parse_args()
    program = os.path.join(args.bin, "quillora-host")
    module = os.path.join(args.bin, "libquillora.so")
    counts = [int(n) for n in args.connections.split(",")]
    most = max(counts)

    scratch = tempfile.mkdtemp(prefix="quillora-bench-")
    # Durable as a real server (fsync on), as the SQLite store is.
    pg = subprocess.run(["bash", SERVER_SCRIPT, "start"], check=True, capture_output=True, text=True,
                        env=dict(os.environ, QUILLORA_PG_FSYNC="on")).stdout.split()[-1]
    url = f"postgresql:///postgres?host={pg}&user=quillora"
    results = []
    try:
        every = {
            "sqlite": ("1 host, SQLite", [("one", "quillora.db")]),
            "pg1": ("1 host, PostgreSQL", [("pg-one", url)]),
            "pg2": ("2 hosts, PostgreSQL", [("pg-one", url), ("pg-two", url)]),
        }
        setups = [every[k] for k in args.setups.split(",")]
        accounts_made = set()
        for label, hosts in setups:
            configs = []
            for name, database in hosts:
                folder = os.path.join(scratch, f"{label.replace(' ', '_').replace(',', '')}-{name}")
                os.makedirs(folder)
                configs.append(write_config(folder, name, database, module, most * 2 + 10))
            key = hosts[0][1]
            if key not in accounts_made:
                print(f"{label}: adding {most} accounts", file=sys.stderr, flush=True)
                add_accounts(program, configs[0], most)
                accounts_made.add(key)
            for n in counts:
                running = [Host(program, c) for c in configs]
                try:
                    print(f"{label}: {n} connections for {args.seconds:g} s", file=sys.stderr, flush=True)
                    rate, trips, errors, _ = asyncio.run(measure([h.port for h in running], n, args.seconds))
                finally:
                    for h in running:
                        h.stop()
                trips.sort()
                results.append((label, n, rate, len(trips) / args.seconds,
                                statistics.median(trips) * 1000 if trips else float("nan"),
                                trips[int(len(trips) * 0.99) - 1] * 1000 if trips else float("nan"),
                                len(errors), errors[:1]))
    finally:
        subprocess.run(["bash", SERVER_SCRIPT, "remove", pg], check=False)
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"{'configuration':22} {'conns':>5} {'orders/s':>9} {'trips/s':>8} {'median ms':>10} {'p99 ms':>8} {'errors':>6}")
    for label, n, rate, tps, med, p99, nerr, first in results:
        print(f"{label:22} {n:5} {rate:9.1f} {tps:8.1f} {med:10.1f} {p99:8.1f} {nerr:6}")
        if first:
            print(f"    first error: {first[0]}")
    print(f"({os.cpu_count()} cores; each caller orders two listings by card, three dialog answers an order)")


if __name__ == "__main__":
    main()
