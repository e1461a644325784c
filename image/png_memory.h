#pragma once
// PNG held in memory (what the clipboard carries): decoding into an engine image and encoding
// one, alpha kept both ways.
#include <string>

#include "image/image.h"

// False (and `image` empty) when the bytes are no readable PNG or describe more pixels than
// they can hold.
bool DecodePngBytes(const std::string& bytes, Image& image);
// Empty when the image is empty or cannot be encoded.
std::string EncodePngBytes(const Image& image);
