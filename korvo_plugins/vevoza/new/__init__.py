"""Making new cubes: from a volume index and from records read from files."""
