"""Exchange-format writers and readers of cubes."""
