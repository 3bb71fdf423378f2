"""Reads the Flight SQL test server's bench table with pyarrow's read_all() and prints the row count
and the best seconds of three reads: python flight_read_all.py PORT [TICKET]."""
import sys
import time

import pyarrow.flight as flight

client = flight.connect(f"grpc://127.0.0.1:{int(sys.argv[1])}")
best = float("inf")
rows = 0
for _ in range(3):
    start = time.perf_counter()
    table = client.do_get(flight.Ticket(sys.argv[2].encode() if len(sys.argv) > 2 else b"bench")).read_all()
    best = min(best, time.perf_counter() - start)
    rows = table.num_rows
print(rows, best)
