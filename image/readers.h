#pragma once
// The readers behind Image(path) and Image::GetFileSize. Each Load fills an image that starts
// empty; what a failing reader leaves behind is the reader's own rule (empty, or a white
// image of the file's size with the pixels it could read). Readers never log or throw.
#include <string>

#include "image/image.h"

namespace image_readers {

void LoadBmp(const std::wstring& path, Image& image);
ImageSize GetBmpSize(const std::wstring& path);

void LoadTga(const std::wstring& path, Image& image);
ImageSize GetTgaSize(const std::wstring& path);

void LoadDds(const std::wstring& path, Image& image);
ImageSize GetDdsSize(const std::wstring& path);

void LoadPng(const std::wstring& path, Image& image);
ImageSize GetPngSize(const std::wstring& path);

void LoadJpeg(const std::wstring& path, Image& image);
ImageSize GetJpegSize(const std::wstring& path);

void LoadGif(const std::wstring& path, Image& image);
ImageSize GetGifSize(const std::wstring& path);

void LoadTiff(const std::wstring& path, Image& image);
ImageSize GetTiffSize(const std::wstring& path);

}  // namespace image_readers
