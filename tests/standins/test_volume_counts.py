"""A count of a volume index, as the host's record makers, the new-cube
maker and the cube readers take it: one rule, worded once
(korvo.utils.convert_parms.sample_count): a whole number of at least 1,
else the same ValueError from each."""
import re

import pytest

from cube_fixtures import cube_survey, make_vidx
from korvo.utils.convert_parms import get_parm_from_vidx
from korvo_plugins.vevoza.extfmt.record_checks import check_records
from korvo_plugins.vevoza.new.new import make_prop_array

TAKERS = {
    "get_parm_from_vidx": lambda vidx: get_parm_from_vidx(vidx, cube_survey()),
    "make_prop_array": make_prop_array,
    "check_records": lambda vidx: check_records("cube.vo", {"dict_vidx": vidx}, (11, 21, 51)),
}


@pytest.mark.parametrize("count", [0, -3, 2.5])
@pytest.mark.parametrize("taker", TAKERS)
def test_every_taker_refuses_a_count_in_the_same_words(taker, count):
    text = "XL_AMNT of the volume index is not a count of 1 or more: {!r}".format(count)
    with pytest.raises(ValueError, match=re.escape(text)):
        TAKERS[taker](dict(make_vidx(), XL_AMNT=count))


@pytest.mark.parametrize("taker", ["get_parm_from_vidx", "make_prop_array"])
def test_a_whole_float_count_is_taken(taker):
    TAKERS[taker](dict(make_vidx(), XL_AMNT=21.0))
