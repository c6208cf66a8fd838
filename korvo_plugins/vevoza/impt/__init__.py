"""Cube import dialogs."""
