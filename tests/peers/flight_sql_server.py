"""A Flight SQL test server on pyarrow's Flight implementation, so that the gRPC framing and the
Arrow bytes come from a real Arrow implementation. It listens on 127.0.0.1 only, prints
"PORT <n>" on its first line, and answers CommandStatementQuery statements by name:

    no_endpoints, no_tickets, no_batches, empty_first_batch, two_endpoints, wider_later, types,
    echo:<text>, info_error, doget_error, midstream_error, stall_info, stall_stream,
    slow_stream, bench, bench:<rows>, long_value:<bytes> (one row, one text of that many bytes),
    every_type (a batch of a few rows, then one of thousands, of each type a 3.x server sends,
    with nulls in every column), time_beyond_range (seconds past the nanosecond range in row 2500)

and the schema statements of the 3.x driver (SELECT 1, SHOW DATABASES, SHOW TABLES, DESCRIBE,
CREATE DATABASE, DROP DATABASE) with small fixed tables.

With --one-port it serves HTTP and Flight on one port, as a 3.x server does: a loopback router sends
connections that open with the HTTP/2 preface to Flight and the others to a small HTTP server
(GET /ping, GET /health, GET /api/v3/configure/database, POST /api/v3/write_lp and /api/v2/write).
A DoGet ticket that is a JSON object naming
database, sql_query and query_type is answered with one row echoing them (3.x's InfluxQL road).

Every GetFlightInfo and DoGet call is appended to the --record file as one JSON line with the
method, the peer address, the authorization and database metadata, and the statement or ticket.

    python flight_sql_server.py --record calls.jsonl [--stall-seconds 5] [--tls-cert C --tls-key K] [--one-port]
"""
import argparse
import http.server
import json
import socket
import sys
import threading
import time

import pyarrow as pa
import pyarrow.flight as flight
from google.protobuf import any_pb2, descriptor_pb2, descriptor_pool, message_factory

COMMAND_TYPE = "arrow.flight.protocol.sql.CommandStatementQuery"


def statement_message_class():
    # CommandStatementQuery { string query = 1; bytes transaction_id = 2; } (presence not needed here)
    file = descriptor_pb2.FileDescriptorProto(name="flight_sql_test.proto", package="arrow.flight.protocol.sql",
                                              syntax="proto3")
    message = file.message_type.add(name="CommandStatementQuery")
    message.field.add(name="query", number=1, type=descriptor_pb2.FieldDescriptorProto.TYPE_STRING,
                      label=descriptor_pb2.FieldDescriptorProto.LABEL_OPTIONAL)
    message.field.add(name="transaction_id", number=2, type=descriptor_pb2.FieldDescriptorProto.TYPE_BYTES,
                      label=descriptor_pb2.FieldDescriptorProto.LABEL_OPTIONAL)
    pool = descriptor_pool.DescriptorPool()
    pool.Add(file)
    return message_factory.GetMessageClass(pool.FindMessageTypeByName(COMMAND_TYPE))


CommandStatementQuery = statement_message_class()


class HeaderRecorder(flight.ServerMiddleware):
    def __init__(self, headers):
        self.headers = headers


class HeaderRecorderFactory(flight.ServerMiddlewareFactory):
    def start_call(self, info, headers):
        return HeaderRecorder(headers)


def batch(**columns):
    return pa.record_batch(columns)


def types_batch():
    return pa.record_batch(
        {
            "bool": pa.array([True, False, None], pa.bool_()),
            "int32": pa.array([-7, None, 2147483647], pa.int32()),
            "int64": pa.array([None, -9223372036854775808, 9223372036854775807], pa.int64()),
            "float32": pa.array([0.1, None, 2.5], pa.float32()),
            "float64": pa.array([float("nan"), 1.25, None], pa.float64()),
            "time_ns_tz": pa.array([1700000000123456789, None, 0], pa.timestamp("ns", tz="Asia/Shanghai")),
            "time_us": pa.array([1700000000123456, 0, None], pa.timestamp("us")),
            "utf8": pa.array(["温度", None, ""], pa.string()),
            "tag": pa.array(["cpu", None, "mem"]).dictionary_encode(),
            "uint64": pa.array([None, 0, 18446744073709551615], pa.uint64()),
        }
    )


def every_type_batch(rows):
    """Row n of each column takes the column's values in turn; each column has nulls of its own."""
    texts = ["plain", 'quote " and back\\slash', "line\nbreak\ttab\r", "\x01\x1f\x7f", "温度 ℃", "🙂 emoji",
             "</script>\u2028\u2029", ""]
    floats = [0.1, -0.0, float("nan"), float("inf"), float("-inf"), 1e300, 5e-324, 123456789.125, -2.5e-5]
    values = {
        "int8": ([-128, 127, 0, -1], pa.int8()),
        "int16": ([-32768, 32767, 7], pa.int16()),
        "int32": ([-2147483648, 2147483647, 42], pa.int32()),
        "int64": ([-9223372036854775808, 9223372036854775807, 0, 10**15 + 1], pa.int64()),
        "uint8": ([0, 255, 9], pa.uint8()),
        "uint16": ([0, 65535, 300], pa.uint16()),
        "uint32": ([0, 4294967295, 70000], pa.uint32()),
        "uint64": ([0, 18446744073709551615, 9223372036854775808], pa.uint64()),
        "float32": (floats, pa.float32()),
        "float64": (floats, pa.float64()),
        "bool": ([True, False], pa.bool_()),
        "utf8": (texts, pa.string()),
    }
    for unit, largest in (("s", 9223372035), ("ms", 9223372036853), ("us", 9223372036854775), ("ns", 2**63 - 1)):
        for zone in (None, "UTC", "Asia/Shanghai"):
            name = f"time_{unit}" + (f"_{zone}" if zone else "")
            values[name] = ([1700000000, -1, 0, largest, -largest], pa.timestamp(unit, tz=zone))
    columns = {}
    for number, (name, (cycle, kind)) in enumerate(values.items()):
        cells = [None if (n + number) % 7 == 0 else cycle[n % len(cycle)] for n in range(rows)]
        columns[name] = pa.array(cells, kind)
    # One dictionary for every batch, with a null value of its own beside the null indices.
    tags = [None if n % 6 == 1 else n % (len(texts) + 1) for n in range(rows)]
    columns["tag"] = pa.DictionaryArray.from_arrays(pa.array(tags, pa.int32()), pa.array(texts + [None], pa.string()))
    return pa.record_batch(columns)


def bench_table(rows=1_000_000):
    import pyarrow.compute as pc

    index = pa.array(range(rows), pa.int64())
    hosts = pa.DictionaryArray.from_arrays(pc.cast(pc.bit_wise_and(index, 15), pa.int32()),
                                           pa.array([f"host-{n:02d}" for n in range(16)]))
    return pa.table(
        {
            "time": pc.add(pc.multiply(index, 1_000_000_000), 1_700_000_000_000_000_000).cast(pa.timestamp("ns")),
            "host": hosts,
            "usage": pc.divide(pc.cast(index, pa.float64()), 7.0),
            "count": pc.multiply(index, 3),
            "note": pa.array([f"n{n % 1000}" for n in range(rows)]),
        }
    )


SCHEMA_STATEMENTS = ("SELECT 1", "SHOW DATABASES", "SHOW TABLES", "DESCRIBE", "CREATE ", "DROP ")


def schema_statement_table(query):
    if query == "SELECT 1":
        return pa.table({"Int64(1)": [1]})
    if query == "SHOW DATABASES":
        return pa.table({"iox::database": ["db1", None, "db2"], "deleted": [False, False, False]})
    if query.startswith("SHOW TABLES"):
        return pa.table({"table_name": ["cpu", "mem"]})
    if query.startswith("DESCRIBE"):
        return pa.table({"column_name": ["usage", "host", "only_one"], "data_type": ["Float64", "Utf8", None]})
    raise flight.FlightServerError("unknown statement " + query)


class Server(flight.FlightServerBase):
    def __init__(self, record_path, stall_seconds, certificates=None):
        scheme = "grpc+tls" if certificates else "grpc"
        super().__init__(f"{scheme}://127.0.0.1:0", middleware={"headers": HeaderRecorderFactory()},
                         tls_certificates=certificates or [])
        self.record_path = record_path
        self.stall_seconds = stall_seconds
        self.lock = threading.Lock()
        self.bench = {}

    def record(self, context, method, **details):
        headers = context.get_middleware("headers").headers
        entry = {
            "method": method,
            "peer": context.peer(),
            "authorization": headers.get("authorization", [None])[0],
            "database": headers.get("database", [None])[0],
        }
        entry.update(details)
        with self.lock, open(self.record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def get_flight_info(self, context, descriptor):
        packed = any_pb2.Any()
        packed.ParseFromString(descriptor.command)
        if packed.type_url != "type.googleapis.com/" + COMMAND_TYPE:
            raise flight.FlightServerError("unexpected command " + packed.type_url)
        command = CommandStatementQuery()
        packed.Unpack(command)
        query = command.query
        self.record(context, "GetFlightInfo", query=query, descriptor_type=str(descriptor.descriptor_type),
                    transaction_id=command.transaction_id.hex())

        def endpoints(*tickets):
            return [flight.FlightEndpoint(ticket, []) for ticket in tickets]

        name = query.split(":", 1)[0]
        schema = pa.schema([])
        if query.startswith(SCHEMA_STATEMENTS):
            name = "sql"
        if name == "sql":
            chosen = [] if query.startswith(("CREATE ", "DROP ")) else endpoints(("sql:" + query).encode())
        elif name == "no_endpoints":
            chosen = []
        elif name == "no_tickets":
            chosen = endpoints(b"", b"")
        elif name == "two_endpoints" or name == "wider_later":
            chosen = endpoints(f"{name}/1".encode(), f"{name}/2".encode())
        elif name == "info_error":
            raise pa.ArrowInvalid("table 'nope' not found")
        elif name == "stall_info":
            time.sleep(self.stall_seconds)
            chosen = endpoints(b"echo")
        elif name == "bench" or name == "long_value":
            chosen = endpoints(query.encode())
        elif name == "echo":
            chosen = endpoints(("echo:" + query[len("echo:"):]).encode())
        else:
            chosen = endpoints(name.encode())
        if name == "no_batches":
            schema = pa.schema([("never", pa.int64())])
        return flight.FlightInfo(schema, descriptor, chosen, -1, -1)

    def do_get(self, context, ticket):
        text = ticket.ticket.decode()
        self.record(context, "DoGet", ticket=text)
        if text.startswith("{"):
            request = json.loads(text)
            if not request.get("database"):
                raise flight.FlightServerError("database name required")
            return flight.RecordBatchStream(pa.table({
                "query_type": [request.get("query_type")],
                "database": [request["database"]],
                "statement": [request.get("sql_query")],
            }))
        if text.startswith("sql:"):
            return flight.RecordBatchStream(schema_statement_table(text[len("sql:"):]))
        if text.startswith("echo:"):
            return flight.RecordBatchStream(pa.table({"statement": [text[len("echo:"):]]}))
        if text == "no_batches":
            return flight.GeneratorStream(pa.schema([("never", pa.int64())]), iter([]))
        if text == "empty_first_batch":
            schema = pa.schema([("a", pa.int64()), ("b", pa.string())])
            batches = [
                pa.record_batch([pa.array([], pa.int64()), pa.array([], pa.string())], schema=schema),
                batch(a=pa.array([1, 2]), b=pa.array(["x", "y"])),
                batch(a=pa.array([3]), b=pa.array([None], pa.string())),
            ]
            return flight.GeneratorStream(schema, iter(batches))
        if text == "two_endpoints/1":
            return flight.RecordBatchStream(pa.table({"n": [1, 2]}))
        if text == "two_endpoints/2":
            return flight.RecordBatchStream(pa.table({"n": [3]}))
        if text == "wider_later/1":
            return flight.RecordBatchStream(pa.table({"a": [1], "b": ["x"]}))
        if text == "wider_later/2":
            return flight.RecordBatchStream(pa.table({"c": [2], "d": ["y"], "e": [True]}))
        if text == "types":
            return flight.RecordBatchStream(pa.Table.from_batches([types_batch()]))
        if text == "time_beyond_range":
            seconds = [None if n == 7 else (9223372037 if n == 2500 else n) for n in range(3000)]
            return flight.RecordBatchStream(pa.table({"t": pa.array(seconds, pa.timestamp("s"))}))
        if text == "every_type":
            return flight.RecordBatchStream(pa.Table.from_batches([every_type_batch(3), every_type_batch(5000)]))
        if text == "doget_error":
            raise flight.FlightUnauthenticatedError("ticket expired")
        if text == "midstream_error":
            schema = pa.schema([("n", pa.int64())])

            def failing():
                yield batch(n=pa.array([1]))
                raise pa.ArrowIOError("storage went away")

            return flight.GeneratorStream(schema, failing())
        if text == "stall_stream":
            schema = pa.schema([("n", pa.int64())])

            def stalling():
                yield batch(n=pa.array([1]))
                time.sleep(self.stall_seconds)
                yield batch(n=pa.array([2]))

            return flight.GeneratorStream(schema, stalling())
        if text == "slow_stream":
            schema = pa.schema([("n", pa.int64())])

            def slow():
                for n in range(10):
                    time.sleep(0.3)
                    yield batch(n=pa.array([n]))

            return flight.GeneratorStream(schema, slow())
        if text.startswith("long_value:"):
            return flight.RecordBatchStream(pa.table({"v": ["x" * int(text[len("long_value:"):])]}))
        if text == "bench" or text.startswith("bench:"):
            rows = int(text[len("bench:"):]) if text.startswith("bench:") else 1_000_000
            with self.lock:
                if rows not in self.bench:
                    self.bench[rows] = bench_table(rows)
            return flight.RecordBatchStream(pa.Table.from_batches(self.bench[rows].to_batches(max_chunksize=65536)))
        raise flight.FlightServerError("unknown ticket " + text)


HTTP2_PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def http_handler(record):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", content_type="application/json"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/ping":
                self.answer(200, b'{"version":"3.0.0","revision":"test"}')
            elif self.path == "/health":
                self.answer(200, b"OK", "text/plain")
            elif self.path.startswith("/api/v3/configure/database"):
                # The 3.x database list; like a 3.x with authentication on, it wants a token.
                authorization = self.headers.get("Authorization")
                record({"method": "configure_database", "peer": str(self.client_address), "target": self.path,
                        "authorization": authorization, "database": None})
                if not authorization:
                    self.answer(401, b'{"error":"unauthenticated"}')
                else:
                    self.answer(200, b'[{"iox::database":"db1"},{"iox::database":"db2"}]')
            else:
                self.answer(404, b"not found", "text/plain")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if not self.path.startswith(("/api/v3/write_lp", "/api/v2/write")):
                self.answer(404, b"not found", "text/plain")
                return
            record({"method": "write_lp" if self.path.startswith("/api/v3") else "write_v2", "peer": str(self.client_address), "target": self.path,
                    "authorization": self.headers.get("Authorization"), "database": None,
                    "body": body.decode()})
            self.answer(204)

    return Handler


def pipe(source, target):
    try:
        while data := source.recv(65536):
            target.sendall(data)
    except OSError:
        pass
    finally:
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def route(client, flight_port, http_port):
    # Waits for as much of the opening as tells the two apart.
    opening = b""
    while len(opening) < len(HTTP2_PREFACE) and HTTP2_PREFACE.startswith(opening):
        more = client.recv(len(HTTP2_PREFACE), socket.MSG_PEEK)
        if len(more) == len(opening):
            client.close()
            return
        opening = more
    port = flight_port if opening.startswith(HTTP2_PREFACE) else http_port
    upstream = socket.create_connection(("127.0.0.1", port))
    threading.Thread(target=pipe, args=(client, upstream), daemon=True).start()
    pipe(upstream, client)


def serve_one_port(flight_port, record):
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http_handler(record))
    threading.Thread(target=web.serve_forever, daemon=True).start()
    listener = socket.create_server(("127.0.0.1", 0))
    http_port = web.server_address[1]

    def accept():
        while True:
            client, _ = listener.accept()
            threading.Thread(target=route, args=(client, flight_port, http_port), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--stall-seconds", type=float, default=5.0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--one-port", action="store_true")
    options = parser.parse_args()
    certificates = None
    if options.tls_cert:
        with open(options.tls_cert, "rb") as cert, open(options.tls_key, "rb") as key:
            certificates = [flight.CertKeyPair(cert.read(), key.read())]
    server = Server(options.record, options.stall_seconds, certificates)
    port = server.port
    if options.one_port:
        def record(entry):
            with server.lock, open(options.record, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry, ensure_ascii=False) + "\n")

        port = serve_one_port(server.port, record)
    print(f"PORT {port}", flush=True)
    # Ends with the test process: the fixture closes our standard input.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve()


if __name__ == "__main__":
    main()
