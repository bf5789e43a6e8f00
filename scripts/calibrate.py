#!/usr/bin/env python3
"""Calibration of the battery on strong sources: does a good generator pass every sub-test?

Runs zorvalin-cli on each strong source for several seeds (seed k tests sequences k*N+1 ..
(k+1)*N of the source, so the seeds are disjoint stretches of one stream), then reports:
  - every sub-test whose second-level KS or AD p-value is below the threshold in some seed,
    and those below it in more than one seed (a calibration failure);
  - the seven-statistic panel's values below the threshold, and per seed how many sub-tests' KS
    p-values lie below 1/2 (half of them under the null; the panel sees a lean shared by many),
    with the tests that lean most;
  - per sub-test, the distance of its first-level p-value law from uniform, estimated over all
    seeds' values: D = sup |F - U|, its noise level 1/sqrt(M) for M values, the number of
    distinct values, and the largest N at which KS stays above the threshold for a law that far
    from uniform, N_max = (c / D)^2 with c the Kolmogorov quantile (2.23 at 1e-4), shown when D
    stands clearly above the noise.

Usage:
  scripts/calibrate.py -n 64k -N 9999 [--seeds 3] [--first-seed 0] [--source LIB ...] [--only KEYS]
                       [--take R:S] [--set SECTION.KEY=V ...] [--threshold 1e-4] [--out DIR]
                       [--cli PATH] [--top K]
--take R:S calibrates a view of the sources (the runner's --take: from each 32-bit word drop the
R most significant bits and keep the next S): a view of a strong source is a strong source.
--set passes settings on to the runner (e.g. LiCo.len=140000, the bit-0 view's).
Sources default to the bundled xoshiro256** and ChaCha20 libraries. Everything the runner
writes for a seed stays in --out (default: build/calibration). Standard library only.
"""
import argparse
import bisect
import json
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "..", "build", "bin")


def kolmogorov_quantile(alpha):
    """The c with P(sup|B| > c) = alpha for the limiting Kolmogorov law (two-term series)."""
    lo, hi = 0.5, 5.0
    for _ in range(100):
        mid = (lo + hi) / 2
        tail = 2 * sum((-1) ** (k - 1) * math.exp(-2 * k * k * mid * mid) for k in range(1, 20))
        lo, hi = (mid, hi) if tail > alpha else (lo, mid)
    return (lo + hi) / 2


def run_seed(cli, source, length, count, seed, only, take, settings, out_dir):
    view = "-take" + take.replace(":", "_") if take else ""
    stem = os.path.join(out_dir, "%s%s-%s-%d-seed%d" % (os.path.basename(source), view, length, count, seed))
    args = [cli, "-s", source, "-n", length, "-N", str(count), "--first", str(seed * count),
            "--pvalues", stem + ".csv", "--summary", stem + ".json", "-o", stem + ".txt", "--no-views"]
    if only:
        args += ["--only", only]
    if take:
        args += ["--take", take]
    for setting in settings:
        args += ["--set", setting]
    started = time.time()
    with open(stem + ".log", "w") as log:
        status = subprocess.call(args, stdout=log, stderr=subprocess.STDOUT)
    if status != 0:
        sys.exit("zorvalin-cli failed (status %d); see %s.log" % (status, stem))
    return stem, time.time() - started


def first_level_values(csv_path, values):
    with open(csv_path) as f:
        for line in f:
            if line.startswith("#") or line.startswith("sequence,"):
                continue
            _, rest = line.split(",", 1)
            label, p = rest.rsplit(",", 1)
            p = float(p)
            if p >= 0:  # the fail and short markers are negative
                values.setdefault(label, []).append(p)


def distance_from_uniform(sorted_values):
    m = len(sorted_values)
    d = 0.0
    for i, u in enumerate(sorted_values):
        d = max(d, (i + 1) / m - u, u - i / m)
    return d


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--length", required=True)
    parser.add_argument("-N", "--count", type=int, required=True)
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--first-seed", type=int, default=0, help="seeds first-seed .. first-seed + seeds - 1")
    parser.add_argument("--source", action="append")
    parser.add_argument("--only")
    parser.add_argument("--take", help="R:S, a view of the sources' 32-bit words")
    parser.add_argument("--set", action="append", default=[], dest="settings", help="SECTION.KEY=V for the runner")
    parser.add_argument("--threshold", type=float, default=1e-4)
    parser.add_argument("--out", default=os.path.join(HERE, "..", "build", "calibration"))
    parser.add_argument("--cli", default=os.path.join(BIN, "zorvalin-cli"))
    parser.add_argument("--top", type=int, default=15, help="sub-tests listed by distance from uniform")
    a = parser.parse_args()
    sources = a.source or [os.path.join(BIN, "libzorvalin_xoshiro.so"), os.path.join(BIN, "libzorvalin_chacha20.so")]
    os.makedirs(a.out, exist_ok=True)
    c = kolmogorov_quantile(a.threshold)
    failed = False

    for source in sources:
        name = os.path.basename(source)
        low = {}      # label -> [(seed, measure, p)]
        panel_low = []
        values = {}
        seconds = 0.0
        subtests = 0
        below_half = []   # per seed: how many sub-tests' KS p-values lie below 1/2, of how many
        family_lean = {}  # test stem -> [KS p-values below 1/2, KS p-values]
        for seed in range(a.first_seed, a.first_seed + a.seeds):
            stem, took = run_seed(a.cli, source, a.length, a.count, seed, a.only, a.take, a.settings, a.out)
            seconds += took
            with open(stem + ".json") as f:
                summary = json.load(f)
            subtests = len(summary["subtests"])
            for s in summary["subtests"]:
                for measure in ("ks", "ad"):
                    p = s.get(measure, -1)
                    if 0 <= p < a.threshold:
                        low.setdefault(s["label"], []).append((seed, measure.upper(), p))
            ks_values = [(sub["label"], sub.get("ks", -1)) for sub in summary["subtests"]]
            ks_values = [(label, p) for label, p in ks_values if p is not None and p >= 0]
            below_half.append((sum(p < 0.5 for _, p in ks_values), len(ks_values)))
            for label, p in ks_values:
                lean = family_lean.setdefault(label.replace("_", " ").split(" ")[0], [0, 0])
                lean[0] += p < 0.5
                lean[1] += 1
            for row in summary.get("panel", []):
                for measure in ("ks", "ad"):
                    p = row.get(measure, -1)
                    if 0 <= p < a.threshold:
                        panel_low.append((seed, row["statistic"], measure.upper(), p))
            first_level_values(stem + ".csv", values)

        view = " --take %s" % a.take if a.take else ""
        print("== %s%s: n = %s, N = %d, %d seeds, %d sub-tests, %.0f s" % (name, view, a.length, a.count, a.seeds, subtests, seconds))
        repeated = [label for label, hits in low.items() if len({seed for seed, _, _ in hits}) > 1]
        failed |= bool(repeated) or bool(panel_low)
        print("sub-tests below %g: %d in some seed, %d in more than one%s" % (
            a.threshold, len(low), len(repeated), " (FAIL)" if repeated else ""))
        for label in sorted(low, key=lambda l: min(p for _, _, p in low[l])):
            hits = ", ".join("seed %d %s %.2g" % hit for hit in low[label])
            print("  %-24s %s%s" % (label, hits, "  <- more than one seed" if label in repeated else ""))
        print("panel values below %g: %d" % (a.threshold, len(panel_low)))
        for seed, statistic, measure, p in panel_low:
            print("  seed %d %s over %s p-values: %.2g" % (seed, statistic, measure, p))
        # What the panel sees: under the null half of the sub-tests' KS p-values lie below 1/2.
        # A count well above half in every seed is a lean shared by many sub-tests.
        print("KS p-values below 1/2 per seed: %s (half: %s)" % (
            ", ".join("%d of %d" % b for b in below_half),
            ", ".join("%.0f +- %.0f" % (n / 2, math.sqrt(n) / 2) for _, n in below_half)))
        leaning = sorted(family_lean.items(), key=lambda kv: -(kv[1][0] - kv[1][1] / 2))
        print("  most leaning tests, all seeds: %s" % ", ".join(
            "%s %d/%d" % (stem, below, count) for stem, (below, count) in leaning[:8]))

        rows = []
        for label, vs in values.items():
            vs.sort()
            m = len(vs)
            d = distance_from_uniform(vs)
            distinct = len(set(vs))
            noise = 1 / math.sqrt(m)
            n_max = (c / d) ** 2 if d > 2 * noise else None
            rows.append((d * math.sqrt(m), label, m, d, noise, distinct, n_max))
        rows.sort(reverse=True)
        print("first-level p-value laws farthest from uniform (D = sup|F - U| over all seeds' values):")
        print("  %-24s %7s %9s %9s %9s %s" % ("sub-test", "values", "D", "noise", "distinct", "N_max at %g" % a.threshold))
        for _, label, m, d, noise, distinct, n_max in rows[:a.top]:
            print("  %-24s %7d %9.5f %9.5f %9d %s" % (label, m, d, noise, distinct,
                                                      "%.0f" % n_max if n_max else "-"))
        print()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
