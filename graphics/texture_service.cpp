/*
 * Keeps a table of textures by id, each a pair of a default-pool texture that is drawn and a
 * system-memory copy that every write goes through. Creation builds the pair, fills the copy row
 * by row, uploads it and only then registers an id, so a failed creation leaves no entry behind.
 * Later writes find the entry, check its format and size, change the copy and upload again. Init
 * must run before textures are created or bound, because it supplies the device. On a device loss
 * the drawn halves go, and the reset rebuilds them from the copies.
 */
#include "graphics/texture_service.h"

#include <algorithm>
#include <cstring>

#include "common/engine.h"
#include "graphics/graphics.h"
#include "common/log.h"
#include "image/image.h"

namespace {

// The test pattern of id 0, one letter per texel, rows top to bottom.
const char* const kNullPattern[16] = {
    "RRRRRRRRRRRRRRRR", "RGGGGGGGGGGGGGGG", "RGBBBBBBBBBBBBBB", "RGBWWWWWWWWWWWWW",
    "RGBWKWWWWWWWWWWW", "RGBWWWWWWWWWWWWW", "RGBWKWKKKKKWKKKW", "RGBWKWKWKWKWKWKW",
    "RGBWKWKWKWKWKWKW", "RGBWKWKWKWKWKKKW", "RGBWWWWWWWWWWWKW", "RGBWWWWWWWWWKKKW",
    "RGBWWWWWWWWWWWWW", "RGBCCCCCCCCCCCCC", "RGBMMMMMMMMMMMMM", "RGBYYYYYYYYYYYYY",
};

uint32_t PatternColor(char c) {
  switch (c) {
    case 'R': return 0xFFFF0000u;
    case 'G': return 0xFF00FF00u;
    case 'B': return 0xFF0000FFu;
    case 'W': return 0xFFFFFFFFu;
    case 'K': return 0xFF000000u;
    case 'C': return 0xFF00FFFFu;
    case 'M': return 0xFFFF00FFu;
    default: return 0xFFFFFF00u;  // 'Y'
  }
}

// On false, format is left unassigned, so a caller must test the result before reading it.
bool FormatFromNumber(int number, gpu::Format& format) {
  switch (number) {
    case 0: format = gpu::Format::A8R8G8B8; return true;
    case 1: format = gpu::Format::A8; return true;
    case 2: format = gpu::Format::R32F; return true;
    case 3: format = gpu::Format::V8U8; return true;
    default: return false;
  }
}

// The default covers both four-byte formats, A8R8G8B8 and R32F.
uint32_t BytesPerTexel(gpu::Format format) {
  switch (format) {
    case gpu::Format::A8: return 1;
    case gpu::Format::V8U8: return 2;
    default: return 4;
  }
}

// Locks the whole staging texture with discard, lets `write` fill it row by row and unlocks.
template <class Write>
bool WriteStaging(gpu::Texture* staging, uint32_t height, Write write) {
  gpu::LockedRect locked;
  if (gpu::Failed(staging->LockRect(0, &locked, nullptr, gpu::kLockDiscard))) return false;
  auto* base = static_cast<uint8_t*>(locked.bits);
  // Rows are spaced by the pitch the lock reports, which may exceed width times texel size. Since
  // the lock discards the old contents, write has to fill each row in full; a partial update needs
  // a plain lock, as in WriteGlyph.
  for (uint32_t row = 0; row < height; ++row) write(row, base + size_t(row) * locked.pitch);
  staging->UnlockRect(0);
  return true;
}

void FillRow(uint8_t* dst, uint32_t width, uint32_t color) {
  // Copies the colour bytewise because dst is a plain byte pointer; the row must hold 4 * width
  // bytes, so this suits four-byte formats only.
  for (uint32_t x = 0; x < width; ++x) std::memcpy(dst + 4 * x, &color, 4);
}

}  // namespace

// The releaser's callback captures this, so the service has to stay at one address while the
// releaser can still call it. The callback leads to Release, which is how a dropped handle frees
// its entry.
CTextureD3D9::CTextureD3D9()
    : m_releaser(std::make_shared<ResourceReleaser>([this](uint32_t id) { Release(id); })) {}

CTextureD3D9::~CTextureD3D9() {
  // Handles still held elsewhere must not call back into a service that is gone.
  m_releaser.reset();
  for (auto& [id, entry] : m_entries)
    if (id != 0) FreeTextures(entry);
  if (Entry* null = Find(0)) FreeTextures(*null);
}

bool CTextureD3D9::Init(gpu::Device* device, bool canAutoGenMipmap) {
  m_device = device;
  m_canAutoGenMipmap = canAutoGenMipmap;
  if (!CreateNullTexture()) return false;
  Log::Info(L"NULL テクスチャ (id: 0) を作成しました。");
  return true;
}

bool CTextureD3D9::CreateNullTexture() {
  // A repeated Init lands here with a pattern already in the table; its textures are freed first,
  // since overwriting the entry would lose the only pointers to them.
  if (Entry* old = Find(0)) {
    FreeTextures(*old);
    m_entries.erase(0);
  }
  Entry entry;
  if (!CreateEntry(entry, 16, 16, gpu::Format::A8R8G8B8)) return false;
  // Written row by row through the pitch the lock reports, so a padded layout still shows
  // the pattern texel for texel.
  bool written = WriteStaging(entry.staging, 16, [](uint32_t row, uint8_t* dst) {
    for (uint32_t x = 0; x < 16; ++x) {
      uint32_t c = PatternColor(kNullPattern[row][x]);
      std::memcpy(dst + 4 * x, &c, 4);
    }
  });
  if (!written || !Upload(entry)) {
    FreeTextures(entry);
    return false;
  }
  // Entry holds raw pointers and has no destructor, so this copy hands ownership to the table and
  // the local one simply goes out of scope.
  m_entries[0] = entry;
  return true;
}

// Sets entry.device only on success and leaves the other fields alone, which lets both CreateEntry
// and the reset use it. The old pointer is overwritten without a release, so it must be null or
// already released by the caller.
bool CTextureD3D9::CreateDeviceTexture(Entry& entry, uint32_t width, uint32_t height,
                                       gpu::Format format) {
  uint32_t usage = gpu::kUsageDynamic;
  uint32_t levels = 1;
  if (m_canAutoGenMipmap) {
    usage |= gpu::kUsageAutoGenMipmap;
    // Zero levels asks for the full mipmap chain, which the driver then generates from the top
    // level; without that support the texture has a single level.
    levels = 0;
  }
  gpu::Texture* texture = nullptr;
  if (!m_device || gpu::Failed(m_device->CreateTexture(width, height, levels, usage, format,
                                                       gpu::Pool::Default, &texture)))
    return false;
  entry.device = texture;
  return true;
}

bool CTextureD3D9::CreateEntry(Entry& entry, uint32_t width, uint32_t height,
                               gpu::Format format) {
  if (width == 0 || height == 0) return false;
  if (!CreateDeviceTexture(entry, width, height, format)) return false;
  gpu::Texture* staging = nullptr;
  // The copy has one level even when the device texture has a chain, because only the top level is
  // ever written and uploaded.
  if (gpu::Failed(m_device->CreateTexture(width, height, 1, gpu::kUsageDynamic, format,
                                          gpu::Pool::SystemMem, &staging))) {
    // Both textures exist or neither does: callers return at once on failure without calling
    // FreeTextures, so the device half has to be released here.
    entry.device->Release();
    entry.device = nullptr;
    return false;
  }
  entry.staging = staging;
  entry.width = width;
  entry.height = height;
  entry.format = format;
  return true;
}

// Nulling the pointers makes a second call harmless. The creation paths rely on this, as a failed
// Upload has already freed the pair before they free it again.
void CTextureD3D9::FreeTextures(Entry& entry) {
  if (entry.staging) entry.staging->Release();
  if (entry.device) entry.device->Release();
  entry.staging = entry.device = nullptr;
}

bool CTextureD3D9::Upload(Entry& entry) {
  // Between a device loss and the reset only the system copy exists: what was written there
  // is kept, and the reset uploads it.
  if (entry.staging && !entry.device) return true;
  if (entry.device && entry.staging &&
      gpu::Succeeded(m_device->UpdateTexture(entry.staging, entry.device)))
    return true;
  // The texture is gone for good; the id stays so its handles remain valid, but it reads as
  // an empty 0 x 0 texture from now on.
  FreeTextures(entry);
  entry.width = entry.height = 0;
  entry.format = gpu::Format::A8R8G8B8;
  return false;
}

TextureHandle CTextureD3D9::Register(Entry entry) {
  // Incrementing first makes the first id 1, so id 0 stays reserved for the pattern. Ids are not
  // reused after a release.
  uint32_t id = ++m_lastId;
  m_entries[id] = entry;
  Log::Info(L"テクスチャ (id: " + std::to_wstring(id) + L") を作成しました。");
  return std::make_shared<TextureData>(id, m_releaser);
}

CTextureD3D9::Entry* CTextureD3D9::Find(uint32_t id) {
  auto it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : &it->second;
}

const CTextureD3D9::Entry* CTextureD3D9::Find(uint32_t id) const {
  auto it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : &it->second;
}

void CTextureD3D9::Release(uint32_t id) {
  if (id == 0) return;  // the built-in pattern lives as long as the service
  Entry* entry = Find(id);
  if (!entry) return;
  // Textures are released before the erase, because erasing an Entry only drops its pointers.
  FreeTextures(*entry);
  m_entries.erase(id);
  Log::Info(L"テクスチャ (id: " + std::to_wstring(id) + L") を破棄しました。");
}

void CTextureD3D9::OnLostDevice() {
  for (auto& [id, entry] : m_entries) {
    if (id == 0) continue;
    // Only the device half goes; the entry, its size, its format and its system copy stay for
    // OnResetDevice to rebuild from.
    if (entry.device) entry.device->Release();
    entry.device = nullptr;
  }
  // The pattern is dropped whole because Init redraws it from kNullPattern. It is erased after the
  // loop, since erasing inside would invalidate the loop's iterator.
  if (Entry* null = Find(0)) {
    FreeTextures(*null);
    m_entries.erase(0);
  }
}

bool CTextureD3D9::OnResetDevice(gpu::Device* device, bool canAutoGenMipmap) {
  // Init comes first because it stores the new device and the mipmap setting that
  // CreateDeviceTexture reads below, and it rebuilds id 0, which the loop skips.
  if (!Init(device, canAutoGenMipmap)) return false;
  for (auto& [id, entry] : m_entries) {
    if (id == 0) continue;
    // A texture whose earlier upload failed has nothing left to restore; recreating it as
    // 0 x 0 could only fail and would take the whole device reset down with it.
    if (!entry.staging) continue;
    if (!CreateDeviceTexture(entry, entry.width, entry.height, entry.format)) return false;
    // UpdateTexture copies only regions marked dirty, and earlier uploads have cleared those
    // marks. Without marking the whole copy, the new device texture would not receive the old
    // contents.
    entry.staging->AddDirtyRect(nullptr);
    // A failed upload here fails the reset, which is tried again; the system copy must
    // survive for that attempt, so only the new device texture goes.
    if (gpu::Failed(m_device->UpdateTexture(entry.staging, entry.device))) {
      entry.device->Release();
      entry.device = nullptr;
      return false;
    }
  }
  return true;
}

TextureHandle CTextureD3D9::CreateFromImage(const Image& image) {
  // The product is computed in size_t so that large dimensions cannot wrap in 32 bits. The check
  // keeps the row copies below inside the pixel array.
  if (image.pixels.size() < size_t(image.width) * image.height) return nullptr;
  Entry entry;
  if (!CreateEntry(entry, image.width, image.height, gpu::Format::A8R8G8B8)) return nullptr;
  const uint32_t w = image.width;
  bool ok = WriteStaging(entry.staging, image.height, [&](uint32_t row, uint8_t* dst) {
    std::memcpy(dst, image.pixels.data() + size_t(row) * w, size_t(w) * 4);
  });
  if (!ok || !Upload(entry)) {
    FreeTextures(entry);
    return nullptr;
  }
  return Register(entry);
}

TextureHandle CTextureD3D9::CreateEmpty(int width, int height, int formatNumber) {
  gpu::Format format;
  if (width < 1 || height < 1 || !FormatFromNumber(formatNumber, format)) return nullptr;
  Entry entry;
  if (!CreateEntry(entry, width, height, format)) return nullptr;
  // Only the visible texels are zeroed, not the pitch padding: a V8U8 texture 10 wide clears 20
  // bytes per row.
  const size_t rowBytes = size_t(width) * BytesPerTexel(format);
  bool ok = WriteStaging(entry.staging, entry.height,
                         [&](uint32_t, uint8_t* dst) { std::memset(dst, 0, rowBytes); });
  if (!ok || !Upload(entry)) {
    FreeTextures(entry);
    return nullptr;
  }
  return Register(entry);
}

TextureHandle CTextureD3D9::CreateFilled(int width, int height, uint32_t color) {
  if (width < 1 || height < 1) return nullptr;
  Entry entry;
  if (!CreateEntry(entry, width, height, gpu::Format::A8R8G8B8)) return nullptr;
  bool ok = WriteStaging(entry.staging, entry.height,
                         [&](uint32_t, uint8_t* dst) { FillRow(dst, entry.width, color); });
  if (!ok || !Upload(entry)) {
    FreeTextures(entry);
    return nullptr;
  }
  return Register(entry);
}

// An unknown id gives 0 here rather than the pattern's 16, unlike Bind, which falls back to id 0.
uint32_t CTextureD3D9::GetWidth(uint32_t id) const {
  const Entry* e = Find(id);
  return e ? e->width : 0;
}

uint32_t CTextureD3D9::GetHeight(uint32_t id) const {
  const Entry* e = Find(id);
  return e ? e->height : 0;
}

gpu::Format CTextureD3D9::GetFormat(uint32_t id) const {
  const Entry* e = Find(id);
  return e ? e->format : gpu::Format::A8R8G8B8;
}

void CTextureD3D9::Bind(uint32_t id, uint32_t stage) {
  const Entry* e = Find(id);
  // The fallback covers only ids absent from the table. An entry whose upload failed is still
  // found, and its null device texture is bound, which leaves the stage empty.
  if (!e) e = Find(0);
  m_device->SetTexture(stage, e ? e->device : nullptr);
}

bool CTextureD3D9::WriteGlyph(uint32_t id, const TexelRect& rect, const uint8_t* gray,
                              int rowSkip) {
  Entry* e = Find(id);
  if (!e || e->format != gpu::Format::A8 || !e->staging || !gray || rowSkip < 0) return false;
  // The rectangle must lie inside the texture; a glyph placed past the edge is refused
  // rather than written into the neighbouring rows.
  if (rect.left < 0 || rect.top < 0 || rect.width < 1 || rect.height < 1 ||
      uint32_t(rect.left) + uint32_t(rect.width) > e->width ||
      uint32_t(rect.top) + uint32_t(rect.height) > e->height)
    return false;
  // Right and bottom are exclusive: left 3 with width 5 gives 3 to 8, covering texels 3 through 7.
  gpu::Rect r{rect.left, rect.top, rect.left + rect.width, rect.top + rect.height};
  gpu::LockedRect locked;
  // Locked without discard, because the texels around the glyph must survive. The returned pointer
  // already addresses the rectangle's top-left corner, so left and top are not added again below.
  if (gpu::Failed(e->staging->LockRect(0, &locked, &r, 0))) return false;
  auto* base = static_cast<uint8_t*>(locked.bits);
  // Source rows are spaced by width plus rowSkip, independent of the texture's pitch: width 6 with
  // rowSkip 2 puts row 3 at gray + 24.
  const size_t stride = size_t(rect.width) + rowSkip;
  for (int i = 0; i < rect.height; ++i) {
    const uint8_t* src = gray + i * stride;
    uint8_t* dst = base + size_t(i) * locked.pitch;
    for (int j = 0; j < rect.width; ++j) {
      // Values above 16 are clamped so the result fits a byte. The scale maps 0 to 0, 8 to 127
      // (2040 / 16 rounded down) and 16 to 255.
      unsigned v = std::min<unsigned>(src[j], 16);
      dst[j] = static_cast<uint8_t>(v * 255 / 16);
    }
  }
  e->staging->UnlockRect(0);
  e->staging->AddDirtyRect(&r);
  return Upload(*e);
}

bool CTextureD3D9::WriteFloats(uint32_t id, const std::vector<float>& values) {
  // The count must match exactly, and values are packed without padding, so row r starts at r *
  // width. A mismatch returns before the lock and leaves the texture untouched.
  Entry* e = Find(id);
  if (!e || e->format != gpu::Format::R32F || !e->staging ||
      values.size() != size_t(e->width) * e->height)
    return false;
  const uint32_t w = e->width;
  if (!WriteStaging(e->staging, e->height, [&](uint32_t row, uint8_t* dst) {
        std::memcpy(dst, values.data() + size_t(row) * w, size_t(w) * 4);
      }))
    return false;
  return Upload(*e);
}

bool CTextureD3D9::WriteImage(uint32_t id, const Image& image) {
  Entry* e = Find(id);
  // The entry keeps its size for life, so an image of another size is refused rather than scaled
  // or cropped. An entry emptied by a failed upload is refused too, as it has no copy to write.
  if (!e || e->format != gpu::Format::A8R8G8B8 || !e->staging || image.width != e->width ||
      image.height != e->height || image.pixels.size() < size_t(image.width) * image.height)
    return false;
  const uint32_t w = e->width;
  if (!WriteStaging(e->staging, e->height, [&](uint32_t row, uint8_t* dst) {
        std::memcpy(dst, image.pixels.data() + size_t(row) * w, size_t(w) * 4);
      }))
    return false;
  return Upload(*e);
}

bool CTextureD3D9::Fill(uint32_t id, uint32_t color) {
  Entry* e = Find(id);
  if (!e || e->format != gpu::Format::A8R8G8B8 || !e->staging) return false;
  const uint32_t w = e->width;
  if (!WriteStaging(e->staging, e->height,
                    [&](uint32_t, uint8_t* dst) { FillRow(dst, w, color); }))
    return false;
  return Upload(*e);
}

namespace Texture {

TextureHandle FromImage(const Image& image) {
  if (image.IsEmpty()) return nullptr;
  return GetEngine().m_texture->CreateFromImage(image);
}

TextureHandle FromFile(const std::wstring& path) {
  Image image(path);
  if (image.IsEmpty()) return nullptr;
  return GetEngine().m_texture->CreateFromImage(image);
}

TextureHandle CreateFloat(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  // Format number 2 is R32F, the one format WriteFloats accepts.
  return GetEngine().m_texture->CreateEmpty(width, height, 2);
}

TextureHandle CreateSolid(uint32_t color) {
  return GetEngine().m_texture->CreateFilled(32, 32, color);
}

// A path whose image comes out empty ends as a null handle through the overload below.
TextureHandle ForVertexShader(const std::wstring& path) { return ForVertexShader(Image(path)); }

TextureHandle ForVertexShader(const Image& image) {
  if (image.IsEmpty()) return nullptr;
  // Without float sampling the image goes up unconverted as A8R8G8B8, so callers can get either
  // format from this function.
  if (GetEngine().m_graphics->GetVertexTextureFormat() != 2) return FromImage(image);
  TextureHandle texture = CreateFloat(static_cast<int>(image.width),
                                      static_cast<int>(image.height));
  if (!texture) return nullptr;
  std::vector<float> values(image.pixels.size());
  // Red sits in bits 16 to 23 of a pixel, so 0xFF804020 yields 0x80, or 128 / 255, about 0.502.
  // The other channels are dropped.
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>((image.pixels[i] >> 16) & 0xFF) * (1.0f / 255.0f);
  GetEngine().m_texture->WriteFloats(IdOf(texture), values);
  return texture;
}

}  // namespace Texture
