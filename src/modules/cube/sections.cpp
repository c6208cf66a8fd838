// Section display of the cube: 2D images, 3D section visuals, cage, arbitrary lines, value report.
#include "cube.hpp"

namespace korvo::cube {

void add_sections(bind::ClassBuilder& c) {}

}  // namespace korvo::cube
