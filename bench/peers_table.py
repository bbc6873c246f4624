#!/usr/bin/env python3
"""peers_table.py RESULTS_DIR - the side-by-side table of bench/README.md from one run of the peer
harness (its runs.jsonl): medians over the repeats, every program of the run as a column."""
import json, os, statistics, sys


def med(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def fmt(x, nd=2):
    return '-' if x is None else f'{x:.{nd}f}'


def main():
    recs = [json.loads(l) for l in open(os.path.join(sys.argv[1], 'runs.jsonl')) if l.strip()]
    terms = list(dict.fromkeys(r['term'] for r in recs))
    pick = lambda t, label, key: [r.get(key) for r in recs if r['term'] == t and r['label'] == label]
    rows = [
        ('CPU s/MB at 5.76 kB/s (the wire)', lambda t: fmt(med(pick(t, '5760', 'cpu_s_per_MB')))),
        ('CPU s/MB at 50 kB/s', lambda t: fmt(med(pick(t, '50000', 'cpu_s_per_MB')))),
        ('CPU s/MB at 200 kB/s', lambda t: fmt(med(pick(t, '200000', 'cpu_s_per_MB')))),
        ('CPU s/MB at 1 MB/s', lambda t: fmt(med(pick(t, '1000000', 'cpu_s_per_MB')))),
        ('full speed kept up with, MB/s', lambda t: fmt((med(pick(t, 'max', 'achieved_Bps')) or 0) / 1e6)),
        ('typed line reaches the device while receiving at full speed, ms',
         lambda t: fmt(med(pick(t, 'max', 'feed_tx_tx_latency_ms')), 0)),
        ('typed line reaches the device, idle, ms', lambda t: fmt(med(pick(t, 'idle', 'tx_latency_ms')), 0)),
        ('RSS idle / peak over the rate runs, MB',
         lambda t: f"{fmt((med(pick(t, 'idle', 'rss_kb')) or 0) / 1024, 0)} / "
                   f"{fmt(max([r.get('hwm_kb') or 0 for r in recs if r['term'] == t and r['kind'] == 'rate']) / 1024, 0)}"),
        ('every byte verified (runs)',
         lambda t: f"{sum(1 for r in recs if r['term'] == t and r['kind'] == 'rate' and r.get('ok'))}"
                   f"/{sum(1 for r in recs if r['term'] == t and r['kind'] == 'rate')}"),
    ]
    print('| | ' + ' | '.join(terms) + ' |')
    print('|---|' + '---|' * len(terms))
    for name, f in rows:
        print(f'| {name} | ' + ' | '.join(f(t) for t in terms) + ' |')
    loads = [r.get('load_before') for r in recs if r.get('load_before') is not None]
    print(f'\nrepeats: {max(r["repeat"] for r in recs)}; load average (1 min) during the run: '
          f'{min(loads):.0f} to {max(loads):.0f}')


if __name__ == '__main__':
    main()
