#pragma once

// Names the calling thread for debuggers, top and the trace tools (at most 15 characters are kept).
namespace platform {

void NameCurrentThread(const char* name);

} // namespace platform
