// The suite renders for seconds at a time on the processor (Mesa's software renderer, in the benchmark and in
// the programs it starts). It runs at a lower priority, set before any thread starts so that every thread
// and child process inherits it, so that the timing-sensitive suites ctest runs beside it keep their pace.
#include <sys/resource.h>

namespace {

[[maybe_unused]] const int kLowered = setpriority(PRIO_PROCESS, 0, 10);

} // namespace
