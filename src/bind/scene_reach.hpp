// What a moved object must keep to stay drawable: the scene is drawn in
// float32, so every number placing it must fit that range, and its samples
// must stay apart (a depth of 1e308 plus a step of 4 is still 1e308; line
// numbers near 1e18 lose their step as doubles). Checked before a move
// changes anything, in one wording for the objects placed by a grid: the
// cube and the gridded surface. The point and label sets do not use it:
// they move their vertexes as the host has them move, by an addition in the
// vertex array's own type that keeps NaN and infinities as they are.
#pragma once

namespace korvo::bind {

// ValueError "The translation moves the <object> out of reach: <what> would
// be <value>" unless |value| fits the scene.
void check_placeable(double value, const char* object, const char* what);

// check_placeable of an axis' first and last number, and ValueError "...:
// its <what> samples would no longer be apart" when there are `several`
// samples and the two are equal.
void check_placeable_axis(double first, double last, bool several, const char* object, const char* what);

}  // namespace korvo::bind
