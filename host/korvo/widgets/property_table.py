"""Helpers of the host's property table."""
import numpy as np

PERCENTILES = (0, 10, 50, 90, 100)
_ARRAY_KEYS = ("array1d", "array2d", "array3d")


def add_array_percentile(prop_record):
    """Store under "arrayPercentiles" of the property record the 0, 10, 50,
    90 and 100 percentiles of its value array, NaN ignored (all NaN when
    the array holds no number). Changes the record in place."""
    for key in _ARRAY_KEYS:
        if key in prop_record:
            break
    else:
        raise KeyError("property record holds none of {}".format(", ".join(_ARRAY_KEYS)))
    try:
        values = np.asarray(prop_record[key], dtype=np.float64).ravel()
    except (TypeError, ValueError):    # texts or records: no number to rank
        values = np.empty(0)
    values = values[~np.isnan(values)]
    if values.size:
        percentiles = np.percentile(values, PERCENTILES)
    else:
        percentiles = np.full(len(PERCENTILES), np.nan)
    prop_record["arrayPercentiles"] = percentiles
