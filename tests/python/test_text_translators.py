"""PyLpTranslator and PyMpsTranslator: text or path in, text or file out."""
import os
import pathlib
import sys

import pytest

from _ov import (PyCompressionError, PyEnvironment, PyLpTranslator, PyModel, PyMpsTranslator, PySense,
                 PyTranslationError, PyVariable, PyVtype)

TRANSLATORS = [PyLpTranslator, PyMpsTranslator]

MPS_TEXT = """NAME          demo
OBJSENSE
 MAX
ROWS
 N  OBJ
 L  c0
COLUMNS
    x  OBJ  2.0
    x  c0  1.0
    y  OBJ  1.0
    y  c0  1.0
RHS
    RHS1      c0  3.0
BOUNDS
 BV BND1      x
 UP BND1      y  4.0
ENDATA"""

LP_TEXT = """\\ Problem name: demo
Maximize
 2 x + 1 y
Subject To
 c0: 1 x + 1 y <= 3
Bounds
 y <= 4
Binaries
 x
End"""

TEXTS = {PyLpTranslator: LP_TEXT, PyMpsTranslator: MPS_TEXT}

# The readers take a text, from a str or a file, in pieces of whole lines of
# up to this many bytes.
PIECE_BYTES = 1 << 18


def comment_lines(mark, size):
    """Lines of comment (each opened by `mark`) of exactly `size` bytes in all."""
    line = mark + " " + "p" * (1022 - len(mark)) + "\n"
    assert len(line) == 1024 and size % 1024 == 0
    return line * (size // 1024)


def os_text(code):
    return f"{os.strerror(code)} (os error {code})"


@pytest.fixture(params=TRANSLATORS, ids=lambda t: t.__name__)
def translator(request):
    return request.param


class TestToOv:
    def test_text_and_file_give_the_same_model(self, translator, tmp_path):
        text = TEXTS[translator]
        path = tmp_path / "model.txt"
        path.write_text(text)
        from_text = translator.to_ov(text)
        for source in (str(path), path):
            from_file = translator.to_ov(source)
            assert translator.from_ov(from_file) == translator.from_ov(from_text)
        assert from_text.name == "demo"
        assert from_text.sense == PySense.Max

    @pytest.mark.parametrize("end", ["End\n", ""], ids=["finished", "unfinished"])
    def test_large_lp_file_reads_as_its_text(self, tmp_path, end):
        # Larger than the pieces a file is read in, with constraints over two
        # lines; without its end header the whole last section is quoted.
        rows = "".join(f" c{i}: x{i % 50} +\n y <= {i}\n" for i in range(20000))
        text = f"Minimize\n obj: y\nSubject To\n{rows}Bounds\n y free\n{end}"
        path = tmp_path / "big.lp"
        path.write_text(text)
        if end:
            assert PyLpTranslator.from_ov(PyLpTranslator.to_ov(path)) == \
                PyLpTranslator.from_ov(PyLpTranslator.to_ov(text))
            return
        for source in (path, text):
            with pytest.raises(PyTranslationError) as e:
                PyLpTranslator.to_ov(source)
            assert str(e.value) == "translation error: unexpected rest in LP file: \ny free"
        path.write_text(text.replace("Bounds\n y free\n", ""))
        with pytest.raises(PyTranslationError) as e:
            PyLpTranslator.to_ov(path)
        assert str(e.value).startswith("translation error: unexpected rest in LP file: \n c0: x0 + y <= 0\n c1: ")
        assert str(e.value).endswith(" c19999: x49 + y <= 19999")

    def test_str_naming_no_entry_is_text(self, tmp_path):
        missing = str(tmp_path / "missing.mps")
        with pytest.raises(PyTranslationError) as e:
            PyMpsTranslator.to_ov(missing)
        assert str(e.value) == "translation error: Unexpected content before first section: " + missing
        # A str with content but no LP header is a mistyped name more likely than LP text.
        with pytest.raises(PyTranslationError) as e:
            PyLpTranslator.to_ov(missing)
        assert str(e.value) == ("translation error: the string is neither an existing file nor LP text "
                                f"(it has no section header): '{missing}'")
        long_text = "x" * 100
        with pytest.raises(PyTranslationError) as e:
            PyLpTranslator.to_ov(long_text)
        assert str(e.value).endswith(f"'{'x' * 80}...'")

    def test_lp_text_before_the_first_header_is_refused(self, tmp_path):
        # In a file or a str that holds a header; one of only comments, or
        # nothing, is the empty model.
        path = tmp_path / "model.lp"
        path.write_text("junk\nMinimize\n x\nEnd")
        for source in (path, "junk\nMinimize\n x\nEnd"):
            with pytest.raises(PyTranslationError) as e:
                PyLpTranslator.to_ov(source)
            assert str(e.value) == "translation error: text before the first section header: 'junk'"
        for text in ["", "  \n", "\\ a comment"]:
            path.write_text(text)
            for source in (text, path, str(path)):
                assert PyLpTranslator.to_ov(source).num_variables == 0

    @pytest.mark.parametrize("source", ["str", "file"])
    @pytest.mark.parametrize("translator, text", [
        (PyLpTranslator, LP_TEXT),
        (PyLpTranslator, "\n" + LP_TEXT),
        (PyLpTranslator, "\\ a comment\n" + LP_TEXT),
        (PyLpTranslator, LP_TEXT.replace("\\ Problem name: demo\n", "")),
        (PyMpsTranslator, MPS_TEXT),
        (PyMpsTranslator, "* a comment\n" + MPS_TEXT),
    ], ids=["lp name", "lp blank", "lp comment", "lp header", "mps", "mps comment"])
    def test_byte_order_mark_at_the_start_is_skipped(self, tmp_path, source, translator, text):
        # Editors on Windows write one; anywhere but the very start it is text.
        marked = "\ufeff" + text
        if source == "file":
            marked = tmp_path / "model.txt"
            marked.write_text("\ufeff" + text, encoding="utf-8")
        model = translator.to_ov(marked)
        assert translator.from_ov(model) == translator.from_ov(translator.to_ov(text))
        assert model.sense == PySense.Max
        assert model.name == ("demo" if "demo" in text else "unnamed")

    @pytest.mark.parametrize("source", ["str", "file"])
    @pytest.mark.parametrize("translator, text, error", [
        # The mark is no comment's: the rest of its line is one.
        (PyLpTranslator, "\ufeff\ufeff" + LP_TEXT, "text before the first section header: '\ufeff'"),
        (PyMpsTranslator, "\ufeff\ufeff" + MPS_TEXT,
         "Unexpected content before first section: \ufeffNAME          demo"),
        # Nor does a later piece of a text read in pieces open the text.
        (PyLpTranslator, comment_lines("\\", PIECE_BYTES) + "\ufeff\\ not a comment\n" + LP_TEXT,
         "text before the first section header: '\ufeff'"),
        (PyMpsTranslator, comment_lines("*", PIECE_BYTES) + "\ufeff* not a comment\n" + MPS_TEXT,
         "Unexpected content before first section: \ufeff* not a comment"),
    ], ids=["lp", "mps", "lp second piece", "mps second piece"])
    def test_byte_order_mark_elsewhere_is_text(self, tmp_path, source, translator, text, error):
        if source == "file":
            (tmp_path / "model.txt").write_text(text, encoding="utf-8")
            text = tmp_path / "model.txt"
        with pytest.raises(PyTranslationError) as e:
            translator.to_ov(text)
        assert str(e.value) == "translation error: " + error

    @pytest.mark.parametrize("name, text", [
        ("model.mps", "NAME demo\nROWS\n N OBJ\nCOLUMNS\n    x  OBJ  1.0\nENDATA"),
        ("notes.txt", "just some notes\n" * 10),
        ("/proc/self/status", None),
    ], ids=["mps file", "text file", "proc file"])
    def test_lp_file_without_header_refused(self, tmp_path, name, text):
        # As a str with content but no header is: a file of another format
        # is no model without variables. The system sizes /proc files as empty.
        source = tmp_path / name
        if text is not None:
            source.write_text(text)
        with open(source) as f:
            head = f.read(81)
        with pytest.raises(PyTranslationError) as e:
            PyLpTranslator.to_ov(source)
        shown = head if len(head) <= 80 else head[:80] + "..."
        assert str(e.value) == f"translation error: the file is not LP text (it has no section header): '{shown}'"

    @pytest.mark.parametrize("make, code", [
        (lambda d: pathlib.Path(d / "missing"), 2),
        (lambda d: d, 21),
        (lambda d: str(d), 21),
    ], ids=["missing path object", "directory path", "directory str"])
    def test_file_errors_are_compression_errors(self, translator, tmp_path, make, code):
        with pytest.raises(PyCompressionError) as e:
            translator.to_ov(make(tmp_path))
        assert str(e.value) == "compression failed: " + os_text(code)

    @pytest.mark.parametrize("make, kind", [
        (lambda d: "/dev/zero", "a character device"),
        (lambda d: pathlib.Path("/dev/urandom"), "a character device"),
        (lambda d: "/dev/null", "a character device"),
        (lambda d: (d / "zero").symlink_to("/dev/zero") or str(d / "zero"), "a character device"),
        (lambda d: os.mkfifo(d / "fifo") or str(d / "fifo"), "a FIFO"),
    ], ids=["zero", "urandom path object", "null", "link to zero", "fifo without writer"])
    def test_special_files_refused(self, translator, tmp_path, make, kind):
        # Read to their end, these would never end or block with no writer.
        with pytest.raises(PyCompressionError) as e:
            translator.to_ov(make(tmp_path))
        assert str(e.value) == "compression failed: not a regular file: the path names " + kind

    def test_file_not_utf8(self, translator, tmp_path):
        path = tmp_path / "bad"
        path.write_bytes(b"NAME \xff\xfe\n")
        with pytest.raises(PyCompressionError) as e:
            translator.to_ov(path)
        assert str(e.value) == "compression failed: stream did not contain valid UTF-8"

    def test_empty_text_goes_to_the_reader(self):
        with pytest.raises(PyTranslationError) as e:
            PyMpsTranslator.to_ov("")
        assert str(e.value) == "translation error: No objective row found in MPS file"

    @pytest.mark.parametrize("arg", [3, None, b"model.mps", pathlib.PurePosixPath], ids=["int", "None", "bytes", "cls"])
    def test_refused_arguments(self, translator, arg):
        name = translator.__name__ + "ToOvInput"
        with pytest.raises(TypeError) as e:
            translator.to_ov(arg)
        assert str(e.value).startswith(f"argument 'file': failed to extract enum {name} ('Str | Buf')\n"
                                       f"- variant Str (Str): TypeError: failed to extract field {name}::Str.0")

    def test_bytes_path_protocol_refused(self, translator):
        class BytesPath:
            def __fspath__(self):
                return b"/tmp"

        with pytest.raises(TypeError):
            translator.to_ov(BytesPath())

    def test_new_model_has_empty_metadata(self, translator):
        assert len(translator.to_ov(TEXTS[translator])._metadata) == 0


class TestFromOv:
    def test_text_or_file(self, translator, tmp_path):
        m = translator.to_ov(TEXTS[translator])
        text = translator.from_ov(m)
        assert isinstance(text, str)
        path = tmp_path / "out"
        path.write_text("x" * 10000)
        assert translator.from_ov(m, filepath=path) is None
        assert path.read_text() == text
        assert translator.from_ov(model=m, filepath=str(path)) is None
        assert path.read_text() == text

    def test_mps_text_exact(self):
        assert PyMpsTranslator.from_ov(PyMpsTranslator.to_ov(MPS_TEXT)) == MPS_TEXT

    def test_missing_directory(self, translator, tmp_path):
        m = translator.to_ov(TEXTS[translator])
        with pytest.raises(PyTranslationError) as e:
            translator.from_ov(m, tmp_path / "no" / "out")
        assert str(e.value) == "translation error: " + os_text(2)

    def test_refused_model_leaves_file_alone(self, translator, tmp_path):
        env = PyEnvironment()
        s = PyVariable("s", PyVtype.Spin, env=env)
        m = PyModel("spin", PySense.Min, env)
        m.set_objective(s)
        path = tmp_path / "keep"
        path.write_text("old")
        with pytest.raises(PyTranslationError):
            translator.from_ov(m, path)
        assert path.read_text() == "old"
        missing = tmp_path / "never"
        with pytest.raises(PyTranslationError):
            translator.from_ov(m, missing)
        assert not missing.exists()

    def test_path_object_changing_the_model_writes_it_as_passed(self, translator, tmp_path):
        # The path's __fspath__ runs after the model is taken: what it does to
        # the model must not reach the file.
        m = translator.to_ov(TEXTS[translator])
        expected = translator.from_ov(m)
        path = tmp_path / "out"

        class Path:
            def __fspath__(self):
                m.name = "renamed"
                return str(path)

        assert translator.from_ov(m, Path()) is None
        assert path.read_text() == expected
        assert m.name == "renamed"

    def test_model_unchanged(self, translator):
        m = translator.to_ov(TEXTS[translator])
        before = str(m)
        translator.from_ov(m)
        assert str(m) == before

    @pytest.mark.parametrize("model, filepath, argument", [
        (3, None, "model"),
        ("model", None, "model"),
        (None, b"out", "filepath"),
        (None, 4, "filepath"),
    ])
    def test_refused_arguments(self, translator, model, filepath, argument):
        if model is None:
            model = translator.to_ov(TEXTS[translator])
        with pytest.raises(TypeError) as e:
            translator.from_ov(model, filepath)
        assert str(e.value).startswith(f"argument '{argument}': ")

    def test_model_through_attribute(self, translator):
        class Wrapper:
            def __init__(self, m):
                self._m = m

        m = translator.to_ov(TEXTS[translator])
        assert translator.from_ov(Wrapper(m)) == translator.from_ov(m)

    def test_no_instances(self, translator):
        with pytest.raises(TypeError):
            translator()

    def test_reference_counts_stay(self, translator):
        m = translator.to_ov(TEXTS[translator])
        before = sys.getrefcount(m)
        for _ in range(10):
            translator.from_ov(m)
        assert sys.getrefcount(m) == before


@pytest.mark.parametrize("text, error", [
    ("ROWS\n N o\n L c\n G c\n", "Duplicate row name in ROWS: c"),
    ("ROWS\n N o\nCOLUMNS\n x o 1 r 2\n", "Row 'r' in COLUMNS is not declared in ROWS"),
    ("ROWS\n N o\nRHS\nRANGES\n", "Invalid RHS line: RANGES"),
])
def test_mps_reader_errors(text, error):
    with pytest.raises(PyTranslationError) as e:
        PyMpsTranslator.to_ov(text)
    assert str(e.value) == "translation error: " + error
