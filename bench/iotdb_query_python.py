"""Reads one SELECT from a real IoTDB server with the official Python client into a list of rows and
prints the row count and the seconds it took: python iotdb_query_python.py PORT USER PASSWORD SQL."""
import sys
import time

from iotdb.Session import Session

port, user, password, statement = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
session = Session("127.0.0.1", port, user, password, fetch_size=10000)
session.open(False)
start = time.perf_counter()
result = session.execute_query_statement(statement, timeout=1_200_000)
rows = []
while result.has_next():
    record = result.next()
    rows.append([record.get_timestamp()] + [field.get_object_value(field.get_data_type()) for field in record.get_fields()])
result.close_operation_handle()
elapsed = time.perf_counter() - start
session.close()
print(len(rows), elapsed)
