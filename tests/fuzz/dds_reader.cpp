// Fuzzes the dds reader and its size query on arbitrary bytes.
#include "image/readers.h"
#include "tests/fuzz/image_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring path = image_fuzz::WriteInput(data, size, ".dds");
  Image image;
  image_readers::LoadDds(path, image);
  image_fuzz::CheckImage(image);
  image_readers::GetDdsSize(path);
  return 0;
}
