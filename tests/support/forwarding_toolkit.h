#pragma once
// The forwarding toolkit moved to window/ (qlm watches a fetch through it);
// the tests keep their name for it.
#include "window/forwarding_toolkit.h"

namespace qlm::test {
using ForwardingToolkit = qlm::ForwardingToolkit;
}  // namespace qlm::test
