"""Helpers of the host's data tree."""


def find_child(parent_item, name, nchar=None):
    """The first child of `parent_item` whose column-0 text is `name`, or
    None. With `nchar`, only the first `nchar` characters of both are
    compared (section items are matched by their type's first five)."""
    if nchar is not None and nchar < 1:
        raise ValueError("nchar must be at least 1, got {!r}".format(nchar))
    wanted = name if nchar is None else name[:nchar]
    for i in range(parent_item.childCount()):
        child = parent_item.child(i)
        text = child.text(0)
        if (text if nchar is None else text[:nchar]) == wanted:
            return child
    return None
