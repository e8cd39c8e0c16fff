#!/usr/bin/env python3
"""Writes shadow-mode lines into a log folder for looking at the Autopilot page by hand.

usage: make-shadow-fixture.py LOG_FOLDER
Eight days ending now: pause 40 choices, 1 regretted (ready); demote 30 choices, 4 regretted (too
often wrong); restart 12 choices (needs data); end 35 choices, 1 regretted (suggests only); a few
answered suggestions.
"""
import datetime as dt, json, os, sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
now = dt.datetime.now(dt.timezone.utc).replace(microsecond=0)
start = now - dt.timedelta(days=8)
lines = {}

def emit(t, kind, **fields):
    obj = {"t": t.strftime('%Y-%m-%dT%H:%M:%SZ'), "kind": kind, "session": "5F3A9C1E"}
    obj.update(fields)
    lines.setdefault(t.astimezone().strftime('%Y-%m-%d'), []).append((t, json.dumps(obj, separators=(',', ':'))))

def rule(action, count, regrets, targets):
    for i in range(count):
        t = start + dt.timedelta(minutes=i * (8 * 24 * 60 - 120) // count)
        target = targets[i % len(targets)] + ("" if i < len(targets) else " %d" % i)
        emit(t, "shadowDecision", action=action, target=target, reason="idle for 20 min", gainMB=300 + 10 * i)
        outcome = "regret:focused" if i < regrets else "held"
        emit(t + dt.timedelta(minutes=60), "shadowOutcome", action=action, target=target, outcome=outcome, afterMin=60)

rule("pause", 40, 1, ["Firefox", "Slack", "Spotify"])
rule("demote", 30, 4, ["node: build", "cargo", "webpack"])
rule("restart", 12, 0, ["Code"])
rule("end", 35, 1, ["agent leftovers"])
emit(now - dt.timedelta(hours=5), "suggestionAccepted", action="pause", target="Slack")
emit(now - dt.timedelta(hours=4), "suggestionDismissed", action="demote", target="cargo")

for day, entries in lines.items():
    entries.sort(key=lambda e: e[0])
    with open(os.path.join(folder, day + '.jsonl'), 'a') as f:
        for _, text in entries:
            f.write(text + '\n')
print(folder, sorted(lines))
