"""The marker visual's symbol as the tests compare it, on libraries that keep
one symbol for all markers (`symbol` is its name) and on those that keep
one per marker (`symbol` holds every marker's name, aliases such as "o"
for "disc" included)."""


def marker_symbol(markers):
    """The one symbol of ``markers`` by its full name ("disc", not "o");
    AssertionError when markers differ."""
    symbols = markers.symbol
    if symbols is None or isinstance(symbols, str):
        return symbols
    values = markers._symbol_shader_values  # names first, then their aliases
    shown = {values[name] for name in symbols}
    assert len(shown) == 1, symbols
    return next(name for name, value in values.items() if value in shown)
