#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct SDL_Surface;
struct SDL_Window;

// The first image of an ICO file, decoded: rows top row first, each pixel 0xAARRGGBB.
struct IconImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes the image that the ICO file's first directory entry points at. Only uncompressed
// 32-bit bitmaps are read (the form of the embedded icon); anything else, a truncated file or
// sizes that do not fit the data give nothing.
std::optional<IconImage> DecodeIcoImage(const uint8_t* data, size_t size);

// An ARGB8888 surface of the embedded favicon, or null when it cannot be decoded or created.
// The caller destroys it.
SDL_Surface* CreateFaviconSurface();

// Gives the window the embedded favicon as its icon; logs how that went.
void SetFaviconWindowIcon(SDL_Window* window);
