"""Small cubes whose SEG-Y files are kept in data/segy/<name>.sgy, with the
arguments each is written with: float32 with the writer's own textual
header and with a header file, other line and depth steps, float64
rounded to float32, int8, int16 and int32, and unsigned samples in the
smallest integer format that holds them. Their samples and coordinates
are exact in every numpy, so the same cube gives the same file anywhere."""
import os

import numpy as np

from display_fakes import make_vidx, trace_lines

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "segy")
# every printable ASCII character, others, a tab and the three line ends
HEADER_FILE_TEXT = (b"C 1 A HEADER OF OUR OWN\r\nC 2 \xc3\xa9 NOT ASCII\n\tC 3 TABBED\r"
                    + bytes(range(0x20, 0x7f)) + b"\nC40 LAST CARD\n")


class SegyCube:
    """What the SEG-Y writer reads of a cube: lines (first, step, count)
    per axis, the samples `values` (il x xl x dp) as property "v", trace
    coordinates from the line numbers (`xy`: offset and step)."""

    def __init__(self, name, il, xl, dp, values, xy, lines_dtype=np.int64):
        self.name, self.current_property = name, "v"
        self.dict_vidx = make_vidx(il, xl, dp)
        self.prop = {"v": {"array3d": values}}
        self.xy, self.lines_dtype = xy, lines_dtype

    def get_traces_ln(self):
        return trace_lines(self.dict_vidx, self.lines_dtype)

    def get_traces_xy(self):
        offset, step = self.xy
        ln = self.get_traces_ln().astype(float)
        return np.column_stack((offset + step * ln[:, 1], -offset + 2 * step * ln[:, 0]))


class FixtureCube(SegyCube):
    """A kept fixture's cube: samples exact in every numpy."""

    def __init__(self, il, xl, dp, dtype="float32", xy=(1000.25, 10.5), specials=True):
        count = il[2] * xl[2] * dp[2]
        # exact in every type below: quarters from -125 to 125
        values = ((np.arange(count) * 37) % 1001 - 500) / 4.0
        if np.dtype(dtype).kind == "f" and specials:
            values[:3] = np.nan, -0.0, 3.4e38
        elif np.dtype(dtype).kind in "iu":
            info = np.iinfo(dtype)
            values = np.linspace(info.min, info.max, count).round()
            values[:2] = info.min, info.max
        super().__init__("fixture", il, xl, dp, values.astype(dtype).reshape(il[2], xl[2], dp[2]), xy)


# name: (cube, whether it is written with the header file HEADER_FILE_TEXT)
FIXTURES = {
    "float32": (lambda: FixtureCube((10, 2, 3), (100, 1, 4), (500, 4, 5)), False),
    "float32_header_file": (lambda: FixtureCube((10, 2, 3), (100, 1, 4), (500, 4, 5)), True),
    "float32_line_steps": (lambda: FixtureCube((900, -3, 3), (60, -7, 3), (-20, 0.5, 6)), False),
    "float32_large_coordinates": (lambda: FixtureCube((1, 1, 2), (1, 1, 3), (0, 25, 4), xy=(4.5e9, 1e7)), False),
    "float64": (lambda: FixtureCube((1, 1, 2), (5, 5, 3), (0, 1, 4), dtype="float64"), False),
    "int8": (lambda: FixtureCube((1, 1, 3), (1, 1, 4), (0, 1, 5), dtype="int8"), False),
    "int16": (lambda: FixtureCube((1, 1, 3), (1, 1, 4), (0, 1, 5), dtype="int16"), False),
    "int32": (lambda: FixtureCube((1, 1, 3), (1, 1, 4), (0, 1, 5), dtype="int32"), False),
    "uint16": (lambda: FixtureCube((3, 1, 2), (4, 2, 3), (32767, 1, 1), dtype="uint16"), False),
}


def write_fixture(name, file_name, header_file):
    """Write the fixture cube ``name`` to ``file_name`` as the exports do;
    ``header_file``: where to put the header file when the case has one."""
    from korvo_plugins.vevoza.extfmt import segy
    make, with_header = FIXTURES[name]
    stfhfn = None
    if with_header:
        with open(header_file, "wb") as f:
            f.write(HEADER_FILE_TEXT)
        stfhfn = header_file
    segy.write_segy(make(), file_name, stfhfn=stfhfn)
