// The failure of one copy.
#pragma once

#include <stdexcept>

namespace morvane {

// A copy that could not be made; the message names the source and the reason.
struct CopyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace morvane
