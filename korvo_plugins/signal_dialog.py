"""The menu dialogs of the plug-in packages, reduced to what their
controllers use: a dialog is made with the host's data tree, shown, and
hands the request the user confirmed to its controller by emitting
`sig_start` with the request's values, in a fixed order.

Every dialog module defines its `Dialog` with `dialog_class`. A shown
dialog stays referenced in its class's `opened` list until it is closed:
the controller that shows it keeps no reference, as a real window stays
alive while it is on screen.
"""
from qtpy.QtCore import QObject, Signal


class SignalDialog(QObject):
    """Base of the dialogs; `FIELDS` names the values of `sig_start`."""

    FIELDS = ()
    opened = []

    def __init__(self, treebase, parent=None):
        super().__init__(parent)
        self.treebase = treebase
        self.visible = False

    def show(self):
        self.visible = True
        if self not in self.opened:
            self.opened.append(self)

    def close(self):
        self.visible = False
        if self in self.opened:
            self.opened.remove(self)

    def start(self, *values):
        """Confirm a request: emit `sig_start` with one value per field."""
        if len(values) != len(self.FIELDS):
            raise TypeError("{} emits {} values ({}), got {}".format(
                type(self).__qualname__, len(self.FIELDS), ", ".join(self.FIELDS), len(values)))
        self.sig_start.emit(*values)


_CLASSES = []


def dialog_class(module, fields, doc, name="Dialog"):
    """A `SignalDialog` subclass of `module` whose `sig_start` carries the
    values named in `fields`, each any Python object."""
    namespace = {"__module__": module, "__qualname__": name, "__doc__": doc,
                 "FIELDS": tuple(fields), "opened": [],
                 "sig_start": Signal(*([object] * len(fields)))}
    cls = type(name, (SignalDialog,), namespace)
    _CLASSES.append(cls)
    return cls


def shown():
    """Every dialog shown and not closed yet."""
    return [dialog for cls in [SignalDialog] + _CLASSES for dialog in cls.opened]


def close_all():
    """Close every dialog shown (the user closing the windows)."""
    for dialog in shown():
        dialog.close()
