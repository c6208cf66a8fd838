"""Small helpers over the cube's volume-index record."""

VIDX_KEYS = ("IL_FRST", "IL_LAST", "IL_NCRT", "IL_AMNT",
             "XL_FRST", "XL_LAST", "XL_NCRT", "XL_AMNT",
             "DP_FRST", "DP_LAST", "DP_NCRT", "DP_AMNT")


def vidx_dict2list(dict_vidx):
    """The twelve values of a volume index: first, last, increment and count
    of inline numbers, crossline numbers and depths, in this order."""
    missing = [key for key in VIDX_KEYS if key not in dict_vidx]
    if missing:
        raise KeyError("Volume index lacks {}".format(", ".join(missing)))
    return [dict_vidx[key] for key in VIDX_KEYS]
