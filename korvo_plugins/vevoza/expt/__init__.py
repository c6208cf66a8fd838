"""Cube exports: export dialogs and the text writers of the cube's records."""
