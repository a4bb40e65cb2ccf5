#pragma once

#include <cstddef>
#include <cstdint>

// Files by descriptor number, for the sound banks and the file callbacks of the audio device, which hand
// descriptors around as file handles and read them at positions of their own.
namespace platform {

// Opens NativePath(path) read-only; the descriptor, or -1 when it cannot be opened.
int32_t OpenReadDescriptor(const char* path);
void CloseDescriptor(int32_t descriptor);
// Moves to offset from the start (whence 0), the current position (1) or the end (2); the new position, or
// -1 when the descriptor cannot move there.
int64_t SeekDescriptor(int32_t descriptor, int64_t offset, int whence);
// Reads up to count bytes (short only at the end of the file or on an error); the number read.
size_t ReadDescriptor(int32_t descriptor, void* buffer, size_t count);

} // namespace platform
