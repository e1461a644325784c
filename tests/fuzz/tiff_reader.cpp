// Fuzzes the tiff reader and its size query on arbitrary bytes.
#include "image/readers.h"
#include "tests/fuzz/image_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring path = image_fuzz::WriteInput(data, size, ".tiff");
  Image image;
  image_readers::LoadTiff(path, image);
  image_fuzz::CheckImage(image);
  image_readers::GetTiffSize(path);
  return 0;
}
