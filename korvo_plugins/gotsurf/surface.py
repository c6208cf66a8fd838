"""The t-surface data object, as far as gridded surfaces build on it.

A t-surface is a triangulated surface. Here it carries only what the
gridded surface takes from it: the name, the vertex record, property
records and the current property, the atom and surface styles, the survey
reference, the 3D visuals by viewer, the range, and the store bracket with
the loaders of properties, current property and style. The range comes from
the subclass's own `make_xyz_range`, and the store from its `open_sqlite`
(each package opens a store of its own).
"""
import copy
from datetime import datetime

from ravodov.funs import property_ops
from ravodov.style_pages import DataInfoPage, GraphicsPage
from ravodov.utils import ATOM_STYLE

# Default surface style. "edge_color" is RGBA 0-255; "face_color" is RGBA
# floats 0-1, the form node colours take, so it is used as stored.
SURF_STYLE = {
    "draw_edge": False,
    "edge_color": [0, 0, 0, 255],
    "face_pure": False,
    "face_color": [0.75, 0.75, 0.75, 1.0],
}


class Tsurface:
    geometry_type = "Tsurface"
    prop_array_key = "array1d"

    def __init__(self, name=None):
        self._name = name
        lst = datetime.now()
        self.vertexes = {"xyz": None, "xyzLST": lst, "xyzLMT": datetime.now()}
        self.prop = {}
        self.current_property = None
        self.atom_style = copy.deepcopy(ATOM_STYLE)
        self.surf_style = copy.deepcopy(SURF_STYLE)
        self.survey = None
        self.xyz_range = None
        self.vs3d = {}
        self.db_sqlite = None
        self.db_sqlite_file = None
        self.style_pages = [GraphicsPage, DataInfoPage]

    @property
    def name(self):
        return self._name

    @name.setter
    def name(self, value):
        self._name = value

    # ---------------------------------------------------------------- data
    def set_survey(self, survey):
        self.survey = survey

    def set_xyz_range(self, xyz_range=None):
        """Store the range given, or the object's own `make_xyz_range()`."""
        self.xyz_range = self.make_xyz_range() if xyz_range is None else xyz_range

    # -------------------------------------------------------------- styles
    def set_atom_style(self, atom_style=None):
        self.atom_style = copy.deepcopy(ATOM_STYLE) if atom_style is None else atom_style

    def set_surf_style(self, surf_style=None):
        self.surf_style = copy.deepcopy(SURF_STYLE) if surf_style is None else surf_style

    # ---------------------------------------------------------- properties
    def add_property(self, prop_name, array=None, clip=None, gradient=None, save=True):
        property_ops.add_property(self, prop_name, array=array, clip=clip,
                                  gradient=gradient, save=save)

    def set_clip(self, prop_name, clip=None):
        property_ops.set_clip(self, prop_name, clip)

    def set_gradient(self, prop_name, gradient=None):
        property_ops.set_gradient(self, prop_name, gradient)

    def set_current_property(self, prop_name=property_ops.CHOOSE):
        property_ops.set_current_property(self, prop_name)

    def remove_property(self, prop_name):
        """Drop the property here and its rows in the object's own store."""
        del self.prop[prop_name]
        if self.current_property == prop_name:
            self.set_current_property()
        self.open_sqlite()
        self.db_sqlite.remove_props(self.name, prop_name)
        self.close_sqlite()

    # --------------------------------------------------------------- store
    def set_database(self, file=None):
        self.db_sqlite_file = file

    def create_sqlite_tables(self):
        self.db_sqlite.create_tables()

    def remove_sqlite_tables(self):
        self.open_sqlite()
        self.db_sqlite.remove_tables(self.name)
        self.commit_sqlite()
        self.close_sqlite()

    def commit_sqlite(self):
        self.db_sqlite.connect.commit()

    def close_sqlite(self):
        self.db_sqlite.connect.close()

    def load_from_sqlite_props(self, save=True):
        """Add every stored property, in the saved order."""
        for prop_name, array, clip, gradient in self.db_sqlite.load_props(self.name):
            self.add_property(prop_name, array=array, clip=clip, gradient=gradient, save=save)

    def load_from_sqlite_cprop(self):
        self.set_current_property(prop_name=self.db_sqlite.load_cprop(self.name))

    def load_from_sqlite_ssty(self):
        """The stored surface style; the default when none was stored."""
        self.set_surf_style(self.db_sqlite.load_ssty(self.name))
