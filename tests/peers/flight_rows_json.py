"""Reads one Flight SQL statement's rows with pyarrow's own client and prints them as one JSON
array of rows in the terms of a query answer: timestamps as RFC 3339 texts in UTC with the fewest
of 0, 3, 6 or 9 fraction digits that hold them, dictionary cells as their values, NaN and the
infinities as null.

    python flight_rows_json.py PORT STATEMENT
"""
import datetime
import json
import math
import sys

import pyarrow as pa
import pyarrow.flight as flight
from google.protobuf import any_pb2

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from flight_sql_server import CommandStatementQuery, COMMAND_TYPE  # noqa: E402


def time_text(nanoseconds):
    seconds, fraction = divmod(nanoseconds, 10**9)
    text = (datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S")
    if fraction:
        if fraction % 10**6 == 0:
            text += ".%03d" % (fraction // 10**6)
        elif fraction % 10**3 == 0:
            text += ".%06d" % (fraction // 10**3)
        else:
            text += ".%09d" % fraction
    return text + "Z"


def cell(value, kind):
    if value is None:
        return None
    if pa.types.is_timestamp(kind):
        return value
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def main():
    client = flight.connect(f"grpc://127.0.0.1:{int(sys.argv[1])}")
    packed = any_pb2.Any()
    packed.Pack(CommandStatementQuery(query=sys.argv[2]))
    packed.type_url = "type.googleapis.com/" + COMMAND_TYPE
    info = client.get_flight_info(flight.FlightDescriptor.for_command(packed.SerializeToString()))
    rows = []
    for endpoint in info.endpoints:
        table = client.do_get(endpoint.ticket).read_all()
        columns = []
        for column in table.columns:
            kind = column.type
            if pa.types.is_dictionary(kind):
                column = column.cast(kind.value_type)
                kind = kind.value_type
            if pa.types.is_timestamp(kind):
                # The stored count in nanoseconds, as exact integers.
                column = column.cast(pa.timestamp(kind.unit)).cast(pa.int64())
                scale = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}[kind.unit]
                columns.append([None if v is None else time_text(v * scale) for v in column.to_pylist()])
                continue
            columns.append([cell(v, kind) for v in column.to_pylist()])
        rows.extend([list(row) for row in zip(*columns)])
    print(json.dumps(rows, ensure_ascii=False))


main()
