/*
 * Opens a file, measures it once by seeking to its end, then reads and seeks at the stream's own
 * position; until an open succeeds, these calls do nothing or give 0.
 */
#include "common/binary_reader.h"

#include "platform/text.h"

bool BinaryReader::Open(const std::wstring& path) {
  if (m_stream.is_open()) m_stream.close();
  m_stream.clear();
  m_open = false;
  m_size = 0;
  m_readCount = 0;
  m_stream.open(platform::ToUtf8(path), std::ios::binary);
  if (!m_stream.is_open()) return false;
  m_path = path;
  m_stream.seekg(0, std::ios::end);
  std::streamoff end = m_stream.tellg();
  // tellg gives -1 on failure, which becomes size 0 here instead of a huge unsigned value.
  m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
  m_stream.seekg(0, std::ios::beg);
  m_open = true;
  return true;
}

void BinaryReader::Read(void* buffer, size_t n) {
  // Reset first, so a read without an open file reports 0 bytes and not the previous count.
  m_readCount = 0;
  if (!m_open || n == 0) return;
  m_stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
  m_readCount = static_cast<size_t>(m_stream.gcount());
  // A short read sets eof/fail; clear so later seeks work.
  if (!m_stream) m_stream.clear();
}

void BinaryReader::Seek(uint64_t offset) {
  if (!m_open) return;
  m_stream.clear();
  m_stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
}

uint64_t BinaryReader::Tell() {
  if (!m_open) return 0;
  std::streamoff p = m_stream.tellg();
  return p > 0 ? static_cast<uint64_t>(p) : 0;
}
