import _ov


def test_version():
    assert _ov.__version__ == "0.5.8"
