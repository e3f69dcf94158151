"""Encoded-blob envelopes and capsule exchange, through the test-only extension."""
import gc
import itertools

import pytest

import _ov_testing as t


@pytest.mark.parametrize("version,compress,level", list(itertools.product(
    [0, 1], ["absent", True, False, None], ["absent", 3, None, 19, -1])))
def test_round_trip(version, compress, level):
    message = bytes(range(256)) * 3
    kwargs = {}
    if compress != "absent":
        kwargs["compress"] = compress
    if level != "absent":
        kwargs["level"] = level
    blob = t.encode_blob(message, version, **kwargs)
    assert (blob[:2] == b"\x08\x01") == (version == 1)
    compressed = compress in ("absent", True)
    inner = blob[2 if version else 0:]
    assert (b"\x08\x01\x12" in inner[:8]) == compressed
    assert t.decode_blob(blob) == (message, version)


def test_uncompressed_layout_zero_bytes():
    blob = t.encode_blob(b"m" * 300, 0, compress=False)
    assert blob[:6] == bytes([0x12, 0xAF, 0x02, 0x12, 0xAC, 0x02])
    assert len(blob) == 306


@pytest.mark.parametrize("blob,expected", [
    (b"", (b"", 0)),
    (b"\x08\x01", (b"", 1)),
    (b"\x0a\x03abc", (b"\x0a\x03abc", None)),          # not an envelope: raw message
    (b"\x08\x81\x80\x80\x80\x10", (b"", 1)),            # 2**32 + 1 reads as 1
    (b"\x18\x05\x12\x01x\x12\x01y", (b"y", 0)),         # unknown field skipped, last data kept
])
def test_lenient_reading(blob, expected):
    assert t.decode_blob(blob) == expected


def test_bad_version_is_internal_panic():
    with pytest.raises(t.PyInternalPanicError, match="^internal panic: unkown version$"):
        t.decode_blob(b"\x08\x02")


@pytest.mark.parametrize("inner", [b"\x08\x01\x12\x04abcd", b"\x08\x01"])
def test_bad_zstd_data_is_os_error(inner):
    blob = bytes([0x12, len(inner)]) + inner
    with pytest.raises(OSError) as info:
        t.decode_blob(blob)
    assert type(info.value) is OSError and info.value.args[0]


def test_truncated_frame_is_os_error():
    blob = t.encode_blob(b"ab" * 5000, 0)
    # 0x12 len (0x08 0x01 0x12 len frame), all lengths one byte here.
    assert blob[0] == 0x12 and blob[1] < 0x80 and blob[4] == 0x12
    frame = blob[6:]
    cut = frame[:-4]
    inner = b"\x08\x01\x12" + bytes([len(cut)]) + cut
    with pytest.raises(OSError):
        t.decode_blob(bytes([0x12, len(inner)]) + inner)


@pytest.mark.parametrize("data", ["text", bytearray(b"x"), 3])
def test_data_must_be_bytes(data):
    with pytest.raises(TypeError, match="^argument 'data': "):
        t.decode_blob(data)


@pytest.mark.parametrize("kwargs,name", [({"compress": 1}, "compress"), ({"level": "3"}, "level")])
def test_encode_argument_errors(kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        t.encode_blob(b"x", 0, **kwargs)


def test_level_out_of_range():
    with pytest.raises(OverflowError):
        t.encode_blob(b"x", 0, level=2 ** 31)


def test_capsule_shares_the_value():
    env = t.Env()
    env.add_binary("x")
    capsule = env._to_capsule()
    assert type(capsule).__name__ == "PyCapsule"
    other = t.Env._from_capsule(capsule)
    other.add_binary("y")
    assert env.num_variables() == 2
    assert env.use_count() == 3  # env, capsule, other
    del env, other
    gc.collect()
    again = t.Env._from_capsule(capsule)
    assert again.num_variables() == 2
    del capsule
    assert again.use_count() == 1


@pytest.mark.parametrize("arg", ["builtins.capsule.PyEnvironment", 3])
def test_capsule_argument_must_be_a_capsule(arg):
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        t.Env._from_capsule(arg)


def test_capsule_with_another_name_is_refused():
    import datetime
    foreign = datetime.datetime_CAPI
    with pytest.raises(ValueError):
        t.Env._from_capsule(foreign)
