"""Small helpers of the host."""


def myprint(*args):
    """Debug print to standard output."""
    print(*args, flush=True)
