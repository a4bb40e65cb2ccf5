#pragma once

#include <string>

namespace platform {

// A folder of this run's own for scratch files that cannot be written where they belong (a read-only
// per-user folder): made on the first call with mkdtemp ("varonda-XXXXXX", readable by this user only)
// under $XDG_RUNTIME_DIR, or /tmp when that is unset or takes no folder, and removed with what it holds
// when the program ends normally. The native path ending in "/"; "" when no folder can be made (asked
// again on the next call).
std::string PrivateScratchFolder();

} // namespace platform
