"""Text files of a cube's grid records, "KEY = value" per line: the vidx file
of a volume-index record and the sgmt file of a survey geometry record."""
from ..extfmt.keyval import read_record, write_record
from ..function import VIDX_KEYS

SGMT_KEYS = ("P1_CRSX", "P1_CRSY", "P1_ILNO", "P1_XLNO",
             "P2_CRSX", "P2_CRSY", "P2_XLNO",
             "P3_CRSX", "P3_CRSY", "P3_ILNO")


def _ordered(record, keys, what):
    record = dict(record)  # one copy, taken at once: another thread may change the record meanwhile
    missing = [key for key in keys if key not in record]
    if missing:
        raise KeyError("{} lacks {}".format(what, ", ".join(missing)))
    ordered = {key: record[key] for key in keys}
    ordered.update((key, value) for key, value in record.items() if key not in ordered)
    return ordered


def write_vidx(fn, dict_vidx):
    """Write a volume-index record: its twelve keys first, in their order."""
    write_record(fn, _ordered(dict_vidx, VIDX_KEYS, "Volume index"),
                 comment="volume index")


def write_sgmt(fn, dict_sgmt):
    """Write a survey geometry record; a survey (anything with a
    ``geometry`` record) may be given in its place."""
    if not isinstance(dict_sgmt, dict):
        dict_sgmt = getattr(dict_sgmt, "geometry", None)
        if not isinstance(dict_sgmt, dict):
            raise TypeError("write_sgmt needs a survey geometry record.")
    write_record(fn, _ordered(dict_sgmt, SGMT_KEYS, "Survey geometry"),
                 comment="survey geometry")


def read_vidx(fn):
    """The volume-index record of a vidx file."""
    return read_record(fn)


def read_sgmt(fn):
    """The survey geometry record of an sgmt file."""
    return read_record(fn)
