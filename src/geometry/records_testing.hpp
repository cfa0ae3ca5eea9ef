// Test entry point of the geometry records, for harnesses that build
// geometries more than once in one process.
#pragma once

namespace vorn {

// Zeroes every geometry record, as the run starts them.
void reset_geometry_records();

}  // namespace vorn
