#pragma once
// Reads raw bytes of one file; used by the decoders, the image readers and the shader loader.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

class BinaryReader {
 public:
  BinaryReader() = default;
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;

  // Closes any previous file; on success remembers the path and measures the size.
  bool Open(const std::wstring& path);
  // Reads up to n bytes; a short read is no error (see GetReadCount).
  void Read(void* buffer, size_t n);
  size_t GetReadCount() const { return m_readCount; }
  void Seek(uint64_t offset);
  uint64_t Tell();
  bool IsOpen() const { return m_open; }
  uint64_t GetSize() const { return m_size; }
  const std::wstring& GetPath() const { return m_path; }

 private:
  std::ifstream m_stream;
  std::wstring m_path;
  bool m_open = false;
  uint64_t m_size = 0;
  size_t m_readCount = 0;
};
