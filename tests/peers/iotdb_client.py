# Runs statements on an IoTDB test peer through the official Python client (apache-iotdb), the
# reference the tests compare with; prints one JSON line per statement: the rows of a query as
# lists of cell texts (the time first when the answer has a Time column), null for any other.
#   python iotdb_client.py PORT USER PASSWORD [--compact] [--ca PEM] STATEMENT...
import json
import logging
import sys

from iotdb.Session import Session

logging.disable(logging.CRITICAL)  # the client logs what it raises as well


def main(argv):
    port, user, password, rest = int(argv[0]), argv[1], argv[2], argv[3:]
    compact, ca_file = False, None
    while rest and rest[0].startswith("--"):
        if rest[0] == "--compact":
            compact, rest = True, rest[1:]
        elif rest[0] == "--ca":
            ca_file, rest = rest[1], rest[2:]
        else:
            sys.exit(f"unknown option {rest[0]}")
    session = Session("127.0.0.1", port, user, password, use_ssl=ca_file is not None, ca_certs=ca_file,
                      connection_timeout_in_ms=20000)
    session.open(compact)
    try:
        for statement in rest:
            if statement.lstrip().upper().startswith(("SELECT", "SHOW", "COUNT")):
                answer = session.execute_query_statement(statement)
                timed = answer.get_column_names()[:1] == ["Time"]
                rows = []
                while answer.has_next():
                    record = answer.next()
                    cells = [str(record.get_timestamp())] if timed else []
                    rows.append(cells + [str(field) for field in record.get_fields()])
                answer.close_operation_handle()
                print(json.dumps(rows))
            else:
                session.execute_non_query_statement(statement)
                print("null")
    finally:
        session.close()


main(sys.argv[1:])
