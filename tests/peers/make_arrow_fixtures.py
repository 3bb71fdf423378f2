"""Writes the Arrow IPC stream fixtures of the decoder tests with pyarrow, so that the bytes come
from a real Arrow implementation. Run from the repository root:

    $(bash tests/peers/setup_peer_venv.sh | tail -1) tests/peers/make_arrow_fixtures.py

The files land in tests/fixtures/arrow/ and are committed; the tests only read them.
"""
import decimal
import os
import sys

import pyarrow as pa
import pyarrow.ipc as ipc

OUT = os.path.join(os.path.dirname(__file__), "..", "fixtures", "arrow")


def write(name, batches, schema=None, options=None):
    schema = schema or batches[0].schema
    sink = pa.BufferOutputStream()
    with ipc.new_stream(sink, schema, options=options) as writer:
        for batch in batches:
            writer.write_batch(batch)
    with open(os.path.join(OUT, name), "wb") as out:
        out.write(sink.getvalue().to_pybytes())


def primitives():
    return pa.record_batch(
        {
            "bool": pa.array([True, None, False], pa.bool_()),
            "int8": pa.array([-128, None, 127], pa.int8()),
            "int16": pa.array([-32768, 0, 32767], pa.int16()),
            "int32": pa.array([-2147483648, None, 2147483647], pa.int32()),
            "int64": pa.array([-9223372036854775808, 0, 9223372036854775807], pa.int64()),
            "uint8": pa.array([0, None, 255], pa.uint8()),
            "uint16": pa.array([0, 1, 65535], pa.uint16()),
            "uint32": pa.array([0, None, 4294967295], pa.uint32()),
            "uint64": pa.array([0, None, 18446744073709551615], pa.uint64()),
            "float32": pa.array([0.1, None, float("nan")], pa.float32()),
            "float64": pa.array([1.5, float("inf"), float("nan")], pa.float64()),
            "utf8": pa.array(["a,b \"c\"", None, "温度"], pa.string()),
        }
    )


def timestamps():
    seconds = [0, 1700000000, None]
    return pa.record_batch(
        {
            "s": pa.array(seconds, pa.timestamp("s")),
            "ms": pa.array([0, 1700000000123, None], pa.timestamp("ms")),
            "us": pa.array([0, 1700000000123456, None], pa.timestamp("us")),
            "ns": pa.array([0, 1700000000123456789, None], pa.timestamp("ns")),
            "ns_utc": pa.array([-1, 1700000000123456789, None], pa.timestamp("ns", tz="UTC")),
        }
    )


def timestamp_overflow():
    # The year 9999 in seconds lies beyond the range of 64-bit nanoseconds.
    return pa.record_batch({"far": pa.array([None, 253402300799], pa.timestamp("s"))})


def dictionaries():
    tag = pa.array(["cpu", "mem", None, "cpu"]).dictionary_encode()
    small = pa.DictionaryArray.from_arrays(pa.array([1, 0, 1, None], pa.int8()), pa.array(["a", "b"]))
    unsigned = pa.DictionaryArray.from_arrays(pa.array([2, 2, 0, 1], pa.uint16()), pa.array([10, None, 30], pa.int64()))
    first = pa.record_batch({"host": tag, "small": small, "unsigned": unsigned})
    second = pa.record_batch(
        {
            "host": pa.DictionaryArray.from_arrays(pa.array([1, 1], pa.int32()), tag.dictionary),
            "small": pa.DictionaryArray.from_arrays(pa.array([0, 0], pa.int8()), pa.array(["a", "b"])),
            "unsigned": pa.DictionaryArray.from_arrays(pa.array([0, 1], pa.uint16()), pa.array([10, None, 30], pa.int64())),
        }
    )
    return [first, second]


def dictionary_deltas():
    # The second batch's dictionary extends the first: written as a delta batch.
    first = pa.record_batch({"tag": pa.DictionaryArray.from_arrays(pa.array([0, 1], pa.int32()), pa.array(["a", "b"]))})
    second = pa.record_batch(
        {"tag": pa.DictionaryArray.from_arrays(pa.array([2, 0], pa.int32()), pa.array(["a", "b", "c"]))}
    )
    return [first, second]


def dictionary_replacement():
    # The second batch's dictionary differs: written as a replacement dictionary batch.
    first = pa.record_batch({"tag": pa.DictionaryArray.from_arrays(pa.array([0, 1], pa.int32()), pa.array(["a", "b"]))})
    second = pa.record_batch({"tag": pa.DictionaryArray.from_arrays(pa.array([0, 1], pa.int32()), pa.array(["x", "y"]))})
    return [first, second]


def unsupported():
    # Every other layout, each followed by an Int32 column, so that a wrong buffer walk shows.
    columns = {}
    def add(name, array):
        columns[name] = array
        columns[name + "_after"] = pa.array([1, 2], pa.int32())

    add("null", pa.array([None, None], pa.null()))
    add("float16", pa.array([None, 1.5], pa.float16()) if hasattr(pa, "float16") else pa.array([None, 1.5]).cast(pa.float16()))
    add("date32", pa.array([None, 19000], pa.date32()))
    add("date64", pa.array([None, 1641600000000], pa.date64()))
    add("time32", pa.array([None, 1000], pa.time32("ms")))
    add("time64", pa.array([None, 1000], pa.time64("ns")))
    add("duration", pa.array([None, 5], pa.duration("us")))
    add("interval", pa.array([None, pa.MonthDayNano([1, 2, 3])], pa.month_day_nano_interval()))
    add("decimal", pa.array([None, decimal.Decimal("1.25")], pa.decimal128(10, 2)))
    add("binary", pa.array([None, b"\x00\x01"], pa.binary()))
    add("fixed_binary", pa.array([None, b"abcd"], pa.binary(4)))
    add("large_utf8", pa.array([None, "x"], pa.large_string()))
    add("large_binary", pa.array([None, b"x"], pa.large_binary()))
    add("utf8_view", pa.array([None, "a string longer than twelve bytes"], pa.string_view()))
    add("list", pa.array([None, [1, 2]], pa.list_(pa.int32())))
    add("large_list", pa.array([None, [1]], pa.large_list(pa.int32())))
    add("fixed_list", pa.array([None, [1, 2]], pa.list_(pa.int32(), 2)))
    add("struct", pa.array([None, {"x": 1, "y": "z"}], pa.struct([("x", pa.int32()), ("y", pa.string())])))
    add("map", pa.array([None, [("k", 1)]], pa.map_(pa.string(), pa.int32())))
    add("dense_union", pa.UnionArray.from_dense(pa.array([0, 1], pa.int8()), pa.array([0, 0], pa.int32()),
                                               [pa.array([7], pa.int32()), pa.array(["u"])]))
    add("sparse_union", pa.UnionArray.from_sparse(pa.array([0, 1], pa.int8()),
                                                 [pa.array([7, 8], pa.int32()), pa.array(["u", "v"])]))
    add("run_end", pa.RunEndEncodedArray.from_arrays(pa.array([2], pa.int32()), pa.array([9], pa.int64())))
    add("list_view", pa.ListViewArray.from_arrays(pa.array([0, 0], pa.int32()), pa.array([0, 1], pa.int32()),
                                                 pa.array([5], pa.int32())))
    return pa.record_batch(columns)


def batches_of_several_shapes():
    schema = pa.schema([("a", pa.int64()), ("b", pa.string())])
    empty = pa.record_batch({"a": pa.array([], pa.int64()), "b": pa.array([], pa.string())})
    rows = pa.record_batch({"a": pa.array([1, 2], pa.int64()), "b": pa.array(["x", None], pa.string())})
    more = pa.record_batch({"a": pa.array([3], pa.int64()), "b": pa.array(["y"], pa.string())})
    return [empty, rows, more], schema


def short_texts():
    """Texts up to the longest a row writer keeps in a slot of its own (30 bytes), one past it, and
    one needing an escape, each in a batch of its own; the last text ends its data buffer."""
    def batch(texts):
        parity = pa.array([n % 2 for n in range(len(texts))], pa.int8())
        return pa.record_batch({"note": pa.array(texts, pa.string()),
                                "tag": pa.DictionaryArray.from_arrays(parity, pa.array(["even", "odd"]))})
    return [batch(["", None, "a" * 30, "b" * 29, "host-07", "z"]),
            batch(["c" * 31, "short", None]),
            batch(['say "hi"', "plain"])]


def counts(*values):
    return b"".join(value.to_bytes(8, "little") for value in values)


def patched(name, batch, old, new, options=None):
    """A real stream with counts of its metadata replaced, for counts that no Arrow writer
    produces: the first occurrence of the old bytes becomes the new ones."""
    write(name, [batch], options=options)
    path = os.path.join(OUT, name)
    with open(path, "rb") as source:
        data = source.read()
    assert old in data, name
    data = data.replace(old, new, 1)
    with open(path, "wb") as out:
        out.write(data)


def hostile():
    # A sparse union of 100 slots in the V4 layout (which has a validity buffer, here empty) whose
    # field node claims a null: the bitmap it would need is missing.
    union = pa.UnionArray.from_sparse(pa.array([0] * 100, pa.int8()), [pa.array(range(100), pa.int64())])
    patched("union_short_validity.arrows", pa.record_batch({"u": union}), counts(100, 0), counts(100, 1),
            options=ipc.IpcWriteOptions(metadata_version=ipc.MetadataVersion.V4))
    # A Null column of 12,345 rows whose field node and batch claim 2^27 rows.
    batch = pa.record_batch({"n": pa.nulls(12345)})
    patched("null_rows.arrows", batch, counts(12345, 12345), counts(1 << 27, 1 << 27))
    with open(os.path.join(OUT, "null_rows.arrows"), "rb") as source:
        data = source.read()
    with open(os.path.join(OUT, "null_rows.arrows"), "wb") as out:
        out.write(data.replace(counts(12345), counts(1 << 27), 1))


def main():
    os.makedirs(OUT, exist_ok=True)
    write("primitives.arrows", [primitives()])
    write("timestamps.arrows", [timestamps()])
    write("timestamp_overflow.arrows", [timestamp_overflow()])
    write("dictionaries.arrows", dictionaries())
    write("dictionary_deltas.arrows", dictionary_deltas(), options=ipc.IpcWriteOptions(emit_dictionary_deltas=True))
    write("dictionary_replacement.arrows", dictionary_replacement())
    write("unsupported.arrows", [unsupported()])
    batches, schema = batches_of_several_shapes()
    write("several_batches.arrows", batches, schema)
    write("compressed.arrows", [primitives()], options=ipc.IpcWriteOptions(compression="zstd"))
    write("short_texts.arrows", short_texts())
    hostile()
    print("pyarrow", pa.__version__, "->", os.path.abspath(OUT), file=sys.stderr)


if __name__ == "__main__":
    hostile() if sys.argv[1:] == ["hostile"] else main()
