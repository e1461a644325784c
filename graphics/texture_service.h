#pragma once
// The texture service on the device: each id holds a device texture and the system-memory
// copy it is uploaded from, so a reset rebuilds every texture from memory.
#include <memory>
#include <unordered_map>

#include "graphics/texture.h"

class CTextureD3D9 : public ITexture {
 public:
  CTextureD3D9();
  ~CTextureD3D9() override;

  bool Init(gpu::Device* device, bool canAutoGenMipmap) override;
  void Release(uint32_t id) override;
  void OnLostDevice() override;
  bool OnResetDevice(gpu::Device* device, bool canAutoGenMipmap) override;
  TextureHandle CreateFromImage(const Image& image) override;
  TextureHandle CreateEmpty(int width, int height, int formatNumber) override;
  TextureHandle CreateFilled(int width, int height, uint32_t color) override;
  uint32_t GetWidth(uint32_t id) const override;
  uint32_t GetHeight(uint32_t id) const override;
  gpu::Format GetFormat(uint32_t id) const override;
  void Bind(uint32_t id, uint32_t stage) override;
  bool WriteGlyph(uint32_t id, const TexelRect& rect, const uint8_t* gray, int rowSkip) override;
  bool WriteFloats(uint32_t id, const std::vector<float>& values) override;
  bool WriteImage(uint32_t id, const Image& image) override;
  bool Fill(uint32_t id, uint32_t color) override;

 private:
  struct Entry {
    gpu::Texture* device = nullptr;
    gpu::Texture* staging = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    gpu::Format format = gpu::Format::A8R8G8B8;
  };

  bool CreateDeviceTexture(Entry& entry, uint32_t width, uint32_t height, gpu::Format format);
  bool CreateEntry(Entry& entry, uint32_t width, uint32_t height, gpu::Format format);
  static void FreeTextures(Entry& entry);
  bool Upload(Entry& entry);
  bool CreateNullTexture();
  // Takes the next id for a built entry, logs it and hands out its handle.
  TextureHandle Register(Entry entry);
  Entry* Find(uint32_t id);
  const Entry* Find(uint32_t id) const;

  gpu::Device* m_device = nullptr;
  std::unordered_map<uint32_t, Entry> m_entries;
  uint32_t m_lastId = 0;
  bool m_canAutoGenMipmap = false;
  std::shared_ptr<ResourceReleaser> m_releaser;
};
