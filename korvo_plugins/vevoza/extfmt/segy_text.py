"""The textual header of a SEG-Y file: 40 cards of 80 printable ASCII
characters, card k starting "C k", taken from a header file or describing
the file written. Anything else a header file or a name holds becomes one
"?" per character (per byte of a header file)."""
import re

import numpy as np

from korvo_plugins.files import read_bytes

_CARDS, _CARD = 40, 80  # the textual header's cards and their width
_NOT_PRINTABLE = re.compile(r"[^\x20-\x7e]")
_BOM = b"\xef\xbb\xbf"
_EBCDIC = "cp037"


def _ebcdic_table():
    """bytes.translate's table from printable ASCII to the EBCDIC written:
    code page 037, but "!", "[", "]", "^" and "|" at 0x4F, 0x4A, 0x5A, 0x5F
    and 0x6A, the older IBM places SEG-Y readers take."""
    table = bytearray(256)
    printable = bytes(range(0x20, 0x7f))
    for ascii_code, ebcdic_code in zip(printable, printable.decode("ascii").encode(_EBCDIC)):
        table[ascii_code] = ebcdic_code
    for char, ebcdic_code in zip(b"![]^|", (0x4F, 0x4A, 0x5A, 0x5F, 0x6A)):
        table[char] = ebcdic_code
    return bytes(table)


_TO_EBCDIC = _ebcdic_table()


def _card_start(k):
    """"C k" as this writer starts card k: "C 1" .. "C40"."""
    return "C{:>2}".format(k)


def _starts_its_card(line, k):
    """Whether ``line`` starts with card k's "C k" in a form headers use:
    "C 1", "C1", "C01", "C 01"."""
    return re.match(r"C *0*{}(?!\d)".format(k), line) is not None


def _cards(lines):
    """The textual header of ``lines`` (texts): the first 40, each one card
    that starts with its "C k" (put in front of a line that does not),
    tabs as blanks, its characters outside printable ASCII one "?" each,
    cut or padded to 80 characters; cards "C k" and blanks after the last
    line."""
    lines = list(lines)[:_CARDS]
    out = []
    for k in range(1, _CARDS + 1):
        line = str(lines[k - 1]).replace("\t", " ") if k <= len(lines) else ""
        if not _starts_its_card(line, k):
            line = "{} {}".format(_card_start(k), line)
        out.append(_NOT_PRINTABLE.sub("?", line)[:_CARD].ljust(_CARD))
    return "".join(out)


def _printable(text):
    return len(text) - len(_NOT_PRINTABLE.findall(text))


def text_file_header(stfhfn):
    """The textual header taken from the file ``stfhfn``: one card per line
    (LF, CRLF or CR end a line), each byte one character, a UTF-8 byte-order
    mark left out; a file of one line, as a dumped header is, is cut into
    cards of 80 bytes, and a dump of 3200 bytes that holds more printable
    text as EBCDIC than as ASCII is read as EBCDIC. See `_cards`."""
    data = read_bytes(stfhfn)
    if data.startswith(_BOM):
        data = data[len(_BOM):]
    lines = [line.decode("latin-1") for line in data.splitlines()]  # of bytes: at LF, CRLF and CR only
    if len(lines) == 1:
        text = lines[0]
        if len(data) == _CARDS * _CARD and _printable(data.decode(_EBCDIC)) > _printable(text):
            text = data.decode(_EBCDIC)
        lines = [text[k:k + _CARD] for k in range(0, len(text), _CARD)]
    return _cards(lines)


def text_header(cube_name, prop_name, vidx, traces_ln, shape, sample_format):
    """The textual header describing a file of the cube ``cube_name``: its
    line numbers and counts are those of the traces written (``traces_ln``,
    whole, checked), so that the two headers never disagree;
    ``sample_format``: the samples' (SEG-Y format code, its words)."""
    ln = np.asarray(traces_ln).reshape(shape[0], shape[1], 2)
    lines = {
        1: "KORVO CUBE {} PROPERTY {}".format(cube_name, prop_name),
        2: "INLINE BYTE 189, CROSSLINE BYTE 193, CDP X 181, CDP Y 185, SCALAR 71",
        3: "INLINES {:d} TO {:d} STEP {} COUNT {:d}".format(
            int(ln[0, 0, 0]), int(ln[-1, 0, 0]), vidx["IL_NCRT"], shape[0]),
        4: "CROSSLINES {:d} TO {:d} STEP {} COUNT {:d}".format(
            int(ln[0, 0, 1]), int(ln[0, -1, 1]), vidx["XL_NCRT"], shape[1]),
        5: "FIRST DEPTH {!r} DEPTH STEP {!r} SAMPLES {}".format(
            float(vidx["DP_FRST"]), float(vidx["DP_NCRT"]), vidx["DP_AMNT"]),
        6: "SAMPLE INTERVAL FIELD = DEPTH STEP X 1000, FORMAT {} {}".format(*sample_format),
        40: "END TEXTUAL HEADER"}
    return _cards("{} {}".format(_card_start(k), lines.get(k, "")) for k in range(1, _CARDS + 1))


def ebcdic(text):
    """The 3200 bytes of the textual header ``text`` (of `_cards`) as written."""
    data = text.encode("ascii")
    if len(data) != _CARDS * _CARD or _NOT_PRINTABLE.search(text):
        raise ValueError("A textual header is {} printable ASCII characters.".format(_CARDS * _CARD))
    return data.translate(_TO_EBCDIC)
