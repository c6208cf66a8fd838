"""Names of objects and properties as records and the project store keep
them. The modules check them the same way (`plain_name` of src/bind/pyops,
which names a type as its tp_name: "numpy.ndarray" where this says
"ndarray"). The store alone also refuses text that UTF-8 cannot hold, which
its database cannot keep: `stored_name`."""


def plain_name(value, what):
    """The name as a key: a str, a subclass (numpy.str_) as the plain str it
    equals; TypeError "<what> must be a str, not <type>" for anything else."""
    if not isinstance(value, str):
        raise TypeError("{} must be a str, not {}".format(
            what, type(value).__name__))
    return str.__str__(value)       # a subclass's value as a plain str


def stored_name(value, what):
    """`plain_name`, and ValueError for text that is not valid Unicode (a
    lone surrogate), which the store cannot keep."""
    value = plain_name(value, what)
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError("{} {!r} is not valid Unicode text".format(
            what, value)) from None
    return value
