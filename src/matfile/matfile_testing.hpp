// Test entry point of the MAT-file writers: the records of the other byte
// order, written on this host.
#pragma once

#include <bit>

namespace vorn {

// Makes the probes and the writers behave as on a host of the given byte
// order; std::endian::native gives back the host's own.
void set_byte_order_for_testing(std::endian order);

}  // namespace vorn
