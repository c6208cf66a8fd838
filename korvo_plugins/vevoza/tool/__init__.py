"""Cube tools that read gridded surfaces: properties and masks."""
