"""Functions shared by the data objects: property records and colour maps."""
