"""Edit dialogs of data objects: translation, depth flip, property copy."""
