#!/usr/bin/env python3
"""Times quillora-host beside the peer programs, in the same run.

Whole commands are timed as processes with hyperfine (-N, no shell), in
rounds; each round runs the commands in a freshly shuffled order, and a
figure is the median of all runs of all rounds pooled. Every figure is
reported as a ratio to its peer or floor from the same run, since the
machine's speed drifts between runs.

  bench/compare.py [--peers DIR] [--bin DIR] [--rounds N] [--runs N]
                   [--only list,fixed,order] [--out DIR] [--peers-sh]

Figures:
  list   the cancel visit (open the order form, press Cancel) on 32,767
         listings, against `dbview -b` and `dbfdump` on the same file
  fixed  the same on a one-listing catalogue, against `quillora-host --help`;
         and the cost per listing, against dbview's
  order  the sample shop's whole card order, against its mandatory file and
         database I/O alone (bench/order_io_floor: the same three order-file
         appends and message-base writes, nothing else)
  parallel  orders per second with 16 callers at once ordering in one shop
         (16 processes, each running card orders one after another into the
         same order files and message base), against the floor run the
         same way

The peers folder (make_catalog.py, peers.sh) sits at ../shared/bench beside
the repository's root; --peers names another. --peers-sh also runs the
peers' own script (its list and mem sections) with the cancel visit joined
to its list, as its README describes.
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--peers", default=os.path.join(os.path.dirname(ROOT), "shared", "bench"),
                   help="the peers folder (default: ../shared/bench beside the repository)")
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "default", "bin"),
                   help="the folder holding quillora-host, libquillora.so and order_io_floor")
    p.add_argument("--out", default=os.path.join(ROOT, "build", "bench"), help="work folder (catalogues, shops, JSON)")
    p.add_argument("--rounds", type=int, default=int(os.environ.get("ROUNDS", "3")))
    p.add_argument("--runs", type=int, default=0, help="hyperfine runs per command and round (default: hyperfine's)")
    p.add_argument("--only", default="list,fixed,order,parallel")
    p.add_argument("--callers", type=int, default=16, help="processes at once for the parallel figure")
    p.add_argument("--orders", type=int, default=20, help="orders each of them places")
    p.add_argument("--seed", type=int, default=None, help="the shuffle's seed (default: from the clock)")
    p.add_argument("--peers-sh", action="store_true", help="also run the peers' own peers.sh list and mem sections")
    return p.parse_args()


def need(path, what):
    if not os.path.exists(path):
        sys.exit("compare.py: %s %s is missing" % (what, path))
    return path


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return "cores=%d cpu=\"%s\" kernel=%s" % (os.cpu_count(), cpu, os.uname().release)


def catalogue(args, data, n):
    path = os.path.join(data, "catalog_%d.dbf" % n)
    if not os.path.exists(path):
        subprocess.run([sys.executable, need(os.path.join(args.peers, "make_catalog.py"), "the generator"), path,
                        "--records", str(n)], check=True, stdout=subprocess.DEVNULL)
    # The cancel visit on it: a scenario beside it, the shop's settings in
    # the same folder (c: is the folder, the program directory c:\).
    with open(path + ".json", "w") as f:
        json.dump({"drives": {"c": "."}, "windows_dir": ".", "command_line": "catalog_%d" % n,
                   "answers": [{"expect": "dialog 100", "press": 2}]}, f)
    return path


def prepare(args):
    data = os.path.join(args.out, "data")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "QUILLORA.INI"), "w", newline="") as f:
        f.write("[QUILLORA]\r\nProgDir=c:\\\r\n")
    cats = {n: catalogue(args, data, n) for n in (2, 32767)}
    # The sample shop, copied fresh, its database kept in the copy.
    shop = os.path.join(args.out, "sample-shop")
    shutil.rmtree(shop, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "examples", "sample-shop"), shop)
    return cats, shop


def hyperfine_rounds(args, commands):
    """commands: list of (name, argv). Returns name -> list of seconds."""
    rng = random.Random(args.seed)
    times = {name: [] for name, _ in commands}
    for r in range(args.rounds):
        order = commands[:]
        rng.shuffle(order)
        js = os.path.join(args.out, "round%d.json" % (r + 1))
        cmd = ["hyperfine", "-N", "--warmup", "3", "--style", "basic", "--export-json", js]
        if args.runs:
            cmd += ["--runs", str(args.runs)]
        for name, argv in order:
            cmd += ["-n", name, " ".join(argv)]
        print("# round %d/%d order: %s; loadavg %s" % (r + 1, args.rounds, ", ".join(n for n, _ in order),
                                                      open("/proc/loadavg").read().split()[0]), flush=True)
        with open(os.path.join(args.out, "round%d.log" % (r + 1)), "w") as log:
            subprocess.run(cmd, check=True, stdout=log, stderr=subprocess.STDOUT)
        for res in json.load(open(js))["results"]:
            times[res["command"]] += res["times"]
    return times


def check_runs(commands):
    """Each command once, before timing: it must succeed."""
    for name, argv in commands:
        r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit("compare.py: %s failed (%d): %s" % (name, r.returncode, r.stderr.decode(errors="replace")[:300]))


def parallel_rate(argv, callers, orders):
    """Orders per second of `callers` processes at once, each running argv
    `orders` times one after another."""
    def one_caller(_):
        for _ in range(orders):
            r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode != 0:
                raise RuntimeError("%s failed: %s" % (argv[0], r.stderr.decode(errors="replace")[:300]))
    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(callers) as pool:
        list(pool.map(one_caller, range(callers)))
    return callers * orders / (time.monotonic() - began)


def main():
    args = parse()
    only = set(args.only.split(","))
    host = need(os.path.join(args.bin, "quillora-host"), "the host")
    for tool in ("hyperfine", "dbview"):
        if shutil.which(tool) is None:
            sys.exit("compare.py: %s is not installed" % tool)
    have_dbfdump = shutil.which("dbfdump") is not None
    if not have_dbfdump:
        print("# SKIP dbfdump: not installed (Debian's shapelib)")
    os.makedirs(args.out, exist_ok=True)
    if args.seed is None:
        args.seed = int(time.time())
    print("# compare.py %s seed=%d rounds=%d" % (time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), args.seed,
                                                  args.rounds))
    print("# machine: " + machine())
    cats, shop = prepare(args)

    commands = []
    if only & {"list", "fixed"}:
        commands += [
            ("visit-32767", [host, "visit", cats[32767] + ".json"]),
            ("dbview-b-32767", ["dbview", "-b", cats[32767]]),
        ] + ([("dbfdump-32767", ["dbfdump", cats[32767]])] if have_dbfdump else [])
    if "fixed" in only:
        commands += [
            ("visit-1", [host, "visit", cats[2] + ".json"]),
            ("dbview-b-1", ["dbview", "-b", cats[2]]),
            ("host-help", [host, "--help"]),
        ]
    if "order" in only:
        floor = need(os.path.join(args.bin, "order_io_floor"), "the I/O floor (build with QUILLORA_BUILD_BENCH=ON)")
        floor_dir = os.path.join(args.out, "floor")
        shutil.rmtree(floor_dir, ignore_errors=True)
        os.makedirs(floor_dir)
        commands += [
            ("card-order", [host, "visit", os.path.join(shop, "card-order.json")]),
            ("order-io-floor", [floor, floor_dir]),
        ]
    med = {}
    if commands:
        check_runs(commands)
        t = hyperfine_rounds(args, commands)
        med = {k: statistics.median(v) for k, v in t.items() if v}
        print("# medians (s): " + " ".join("%s=%.5f" % (k, v) for k, v in med.items()))
    def fig(name, value, unit, note=""):
        print("FIG\t%s\t%s\t%s\t%s" % (name, value, unit, note))

    if "visit-32767" in med:
        fig("cancel-visit-32767", "%.2f" % (med["visit-32767"] * 1e3), "ms")
        fig("cancel-visit-32767/dbview-b", "%.2f" % (med["visit-32767"] / med["dbview-b-32767"]), "x",
            "dbview -b %.2f ms" % (med["dbview-b-32767"] * 1e3))
    if "dbfdump-32767" in med:
        fig("cancel-visit-32767/dbfdump", "%.2f" % (med["visit-32767"] / med["dbfdump-32767"]), "x",
            "dbfdump %.2f ms" % (med["dbfdump-32767"] * 1e3))
    if "visit-1" in med:
        fig("cancel-visit-1 (fixed cost)", "%.2f" % (med["visit-1"] * 1e3), "ms")
        fig("cancel-visit-1/host-help", "%.2f" % (med["visit-1"] / med["host-help"]), "x",
            "quillora-host --help %.2f ms" % (med["host-help"] * 1e3))
        per = (med["visit-32767"] - med["visit-1"]) / 32766
        peer = (med["dbview-b-32767"] - med["dbview-b-1"]) / 32766
        fig("cost-per-listing", "%.3f" % (per * 1e6), "us")
        fig("cost-per-listing/dbview-b", "%.2f" % (per / peer), "x", "dbview -b %.3f us a record" % (peer * 1e6))
    if "card-order" in med:
        fig("card-order", "%.2f" % (med["card-order"] * 1e3), "ms")
        fig("card-order/io-floor", "%.2f" % (med["card-order"] / med["order-io-floor"]), "x",
            "floor %.2f ms" % (med["order-io-floor"] * 1e3))

    if "parallel" in only:
        floor = need(os.path.join(args.bin, "order_io_floor"), "the I/O floor (build with QUILLORA_BUILD_BENCH=ON)")
        floor_dir = os.path.join(args.out, "floor-parallel")
        shutil.rmtree(floor_dir, ignore_errors=True)
        os.makedirs(floor_dir)
        subprocess.run([floor, floor_dir], check=True)  # its tables, before the clock runs
        runs = [("card-orders", [host, "visit", os.path.join(shop, "card-order.json")]),
                ("io-floor", [floor, floor_dir])]
        rates = {}
        for r in range(args.rounds):
            random.Random(args.seed + r).shuffle(runs)
            for name, argv in runs:
                rates.setdefault(name, []).append(parallel_rate(argv, args.callers, args.orders))
        for name in rates:
            print("# %s orders/s per round: %s" % (name, " ".join("%.0f" % x for x in rates[name])))
        got = statistics.median(rates["card-orders"])
        bound = statistics.median(rates["io-floor"])
        fig("orders-per-s-%d-callers" % args.callers, "%.0f" % got, "orders/s")
        fig("orders-per-s-%d-callers/io-floor" % args.callers, "%.2f" % (got / bound), "x",
            "floor %.0f orders/s" % bound)

    if args.peers_sh:
        data = os.path.dirname(cats[32767])
        env = dict(os.environ, DATA=data, SIZES="32767", ROUNDS=str(args.rounds), OUT=os.path.join(args.out, "peers"))
        subprocess.run([need(os.path.join(args.peers, "peers.sh"), "peers.sh"), "--only", "list,mem",
                        "--list", "quillora-visit=%s visit {dbf}.json" % host], env=env, check=True)


if __name__ == "__main__":
    main()
