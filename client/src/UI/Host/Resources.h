#pragma once

#include <cstddef>

namespace Controllers {

// The packed resource archive, linked into the executable by the build (cvn_pack_archive).
extern const unsigned char resources[];
extern const size_t resources_size;

}  // namespace Controllers
