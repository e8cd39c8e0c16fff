#!/usr/bin/env python3
"""Writes a log folder of four synthetic days for looking at the History page by hand.

usage: make-fixture.py LOG_FOLDER [DAYS_BACK_OF_LAST_DAY]
Days are the four local days ending today; ticks every 10 minutes until the current hour.
"""
import datetime as dt, json, math, os, sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
now = dt.datetime.now(dt.timezone.utc).replace(minute=0, second=0, microsecond=0)
start = now - dt.timedelta(hours=4 * 24 - 1)
lines = {}

def emit(t, kind, **fields):
    day = t.astimezone().strftime('%Y-%m-%d')
    obj = {"t": t.strftime('%Y-%m-%dT%H:%M:%SZ'), "kind": kind, "session": "5F3A9C1E"}
    obj.update(fields)
    lines.setdefault(day, []).append((t, json.dumps(obj, separators=(',', ':'))))

spike = start + dt.timedelta(hours=40)        # one hour at 31.4 GB
drop = start + dt.timedelta(hours=70)         # 6.2 GB, then the fix, then 1.1 GB
for h in range(4 * 24):
    hour = start + dt.timedelta(hours=h)
    if hour == spike:
        swap = 31.4
    elif hour == drop:
        swap = 6.2
    elif hour > drop:
        swap = 1.1 + 0.3 * math.sin(h / 3)
    else:
        swap = 3.0 + 1.2 * math.sin(h / 5)
    for m in range(0, 60, 10):
        t = hour + dt.timedelta(minutes=m)
        top = [["Code", 1800 + 40 * (h % 9)], ["Firefox", 1400 + 60 * (h % 5)], ["Slack", 600], ["node: server.js", 350 + 10 * h]]
        if 20 <= h < 50:
            top.append(["Docker Desktop", 2400])
        emit(t, "tick", swapGB=round(swap, 2), swapOutMBps=0, memFreePct=22, diskFreeGB=120.5, load=1.2, gpu=-1,
             procs=420, orphans=1, hogs=0, sessions=1, breaches=[], top=top)
        findings = ["db:77"]
        if 10 <= h < 40:
            findings.append("orphan:4242")
        if 30 <= h < 34:
            findings.append("automation:990")
        if h >= 60:
            findings.append("orphan:5150")
        if m == 0:
            emit(t + dt.timedelta(seconds=5), "diagnosis", reclaimableMB=900, findings=findings)
    if h == 0:
        emit(hour + dt.timedelta(seconds=6), "finding", id="db:77", title="postgres is running with nothing attached")
        emit(hour + dt.timedelta(seconds=6), "finding", id="orphan:4242", title="node has run 2 h since its window closed")
        emit(hour + dt.timedelta(seconds=6), "finding", id="orphan:5150", title="vite has run 1 h since its window closed")
        emit(hour + dt.timedelta(seconds=6), "finding", id="automation:990", title="chrome-headless is an automation browser")

emit(start + dt.timedelta(hours=40, minutes=5), "remedy", finding="orphan:4242", gainMB=1200)
emit(start + dt.timedelta(hours=40, minutes=5, seconds=30), "fixAll", findings=["orphan:4242"], survivors=[], refused=[])
emit(drop + dt.timedelta(minutes=30), "remedy", finding="app:Docker Desktop", quit=True, gainMB=2400)
emit(start + dt.timedelta(hours=80, minutes=12), "kill", group="node", mb=0, survivors=[1, 2])

for day, entries in lines.items():
    entries.sort(key=lambda e: e[0])
    with open(os.path.join(folder, day + '.jsonl'), 'a') as f:
        for _, text in entries:
            f.write(text + '\n')
print(folder, sorted(lines), 'spike', spike.isoformat(), 'drop', drop.isoformat())
