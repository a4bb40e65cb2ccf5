#pragma once

// The bounds-checked little-endian byte reader and writer (ByteReader, ByteWriter) for core and every layer
// above it. They are defined in the lowest layer, which decodes picture and cursor files with them too.
#include "platform/byte_io.h"
