#pragma once
// The block decoder of the DDS reader, open to benchmarks and tests of its own.
#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace image_readers {

enum class DxtFormat { Dxt1, Dxt3, Dxt5 };

// Bytes per 4 x 4 block: 8 for DXT1, 16 for DXT3 and DXT5.
size_t DxtBlockBytes(DxtFormat format);
// Decodes blocks stored row by row (ceil(width / 4) per row) into `image`, which already has
// its size. Blocks at the right and bottom edges are clipped to the image; blocks that `size`
// does not hold in full are left as they are.
void DecodeDxt(const uint8_t* data, size_t size, DxtFormat format, Image& image);

}  // namespace image_readers
