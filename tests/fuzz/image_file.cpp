// Fuzzes kind recognition, dispatch and the size query through the public entry points. The
// scratch file is named ".tga" so that every kind, the name-chosen one included, is reachable.
#include "image/image.h"
#include "tests/fuzz/image_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring path = image_fuzz::WriteInput(data, size, ".tga");
  Image::GetFileSize(path);
  image_fuzz::CheckImage(Image(path));
  return 0;
}
