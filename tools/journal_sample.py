#!/usr/bin/python3
"""A night as a console killed in the middle of a quiz leaves it, for the
guide's pictures (tools/journal_shots.sh): six contestants, five rounds with
their Buzzes, wins and a note. Writes FOLDER/night-<now>.sqlite in the
console's schema; texts are GBK, as the console keeps them."""
import sqlite3
import sys
import time

folder = sys.argv[1]
now = time.time_ns()
name = time.strftime("night-%Y%m%d-%H%M%S", time.localtime(now / 1e9)) + "-%03d.sqlite" % (now // 1000000 % 1000)
db = sqlite3.connect(folder + "/" + name)
db.executescript("""
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB);
CREATE TABLE contestants(id INTEGER PRIMARY KEY, address BLOB, name BLOB, kind TEXT,
    seat TEXT, wins BLOB, note BLOB, joined_ns INTEGER, left_ns INTEGER);
CREATE TABLE rounds(id INTEGER PRIMARY KEY, round BLOB, opened_ns INTEGER);
CREATE TABLE buzzes(id INTEGER PRIMARY KEY, round BLOB, contestant INTEGER, address BLOB,
    name BLOB, arrived_ns INTEGER, outcome TEXT, delta_ns INTEGER);
CREATE TABLE notices(id INTEGER PRIMARY KEY, round BLOB, sent_ns INTEGER, text BLOB);
""")
g = lambda s: s.encode("gbk")
people = [("192.168.1.21:50412", "张三", "buzzer", "3", ""), ("192.168.1.22:50877", "李四", "buzzer", "1", ""),
          ("192.168.1.35:41230", "王五", "browser", "2", "第3题抢跑"), ("192.168.1.36:41988", "赵六", "browser", "", ""),
          ("192.168.1.23:51002", "孙七", "buzzer", "1", ""), ("192.168.1.37:42115", "周八", "browser", "", "")]
start = now - 40 * 60 * 10**9
for i, (addr, who, kind, wins, note) in enumerate(people, 1):
    db.execute("INSERT INTO contestants VALUES(?,?,?,?,?,?,?,?,0)",
               (i, g(addr), g(who), kind, "", g(wins), g(note), start))
order = [[0, 2, 1, 4], [2, 0, 3], [None, 1, 0, 4, 5], [0, 4, 2], [4, 0, 1, 2]]
for r, buzzers in enumerate(order):
    rnd = g(str(r + 2))
    opened = start + (r + 1) * 5 * 60 * 10**9
    db.execute("INSERT INTO rounds(round, opened_ns) VALUES(?,?)", (rnd, opened))
    first = None
    for k, who in enumerate(buzzers):
        if who is None:   # a false start 43 ms after the opening
            db.execute("INSERT INTO buzzes(round, contestant, address, name, arrived_ns, outcome, delta_ns) "
                       "VALUES(?,?,?,?,?,?,?)", (rnd, 3, g(people[2][0]), g(people[2][1]), opened + 43_218_000,
                                                 "false start", 43_218_000))
            continue
        at = opened + 2_300_000_000 + k * 1_000_000 * (k * 37 + 11) + 123_457
        outcome = "taken" if first is None else "later"
        first = first or at
        db.execute("INSERT INTO buzzes(round, contestant, address, name, arrived_ns, outcome, delta_ns) "
                   "VALUES(?,?,?,?,?,?,?)", (rnd, who + 1, g(people[who][0]), g(people[who][1]), at, outcome,
                                             0 if outcome == "taken" else at - first))
db.execute("INSERT INTO meta VALUES('started_ns', ?)", (str(start).encode(),))
db.execute("INSERT INTO meta VALUES('round', ?)", (g("6"),))
db.commit()
db.close()
