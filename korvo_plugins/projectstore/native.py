"""The store's own chunk reader and write-back hint (src/storeio, built
with the modules as korvo_plugins._storeio): `storeio`, or None when it was
not built (every load then reads through the connection, and saves give no
hints)."""
try:
    from korvo_plugins import _storeio as storeio
except ImportError:
    storeio = None
