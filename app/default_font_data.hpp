// The default face's bytes, compiled into the program at build time.
#pragma once

#include <cstddef>

extern const unsigned char DEFAULT_FONT_DATA[];
extern const std::size_t DEFAULT_FONT_SIZE;
