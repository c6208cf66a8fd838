"""Reading a descriptor to its end, for the file readers (`reads`) and
for the look at /proc/locks (`held`), which cannot go through the
readers: they ask it whether a file is held."""
import os

_PIECE = 1 << 16  # bytes asked for at a time after the first read


def read_to_end(fd, first=_PIECE):
    """All that is left to read from the descriptor ``fd``: ``first`` bytes
    asked for at once, then pieces until a read gives nothing."""
    parts, size = [], first
    while True:
        part = os.read(fd, size)
        if not part:
            return b"".join(parts)
        parts.append(part)
        size = _PIECE
