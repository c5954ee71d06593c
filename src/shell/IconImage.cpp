/*
 * Turns the embedded favicon's ICO bytes into a window icon. DecodeIcoImage checks the file
 * header, the first directory entry and the bitmap header, then repacks the pixels top row first.
 * CreateFaviconSurface copies those rows into an SDL surface, and SetFaviconWindowIcon hands the
 * surface to the window and destroys it. A failure travels up as an empty optional or a null
 * pointer and ends as a log line, with the window's icon left as it was.
 */
#include "shell/IconImage.h"

#include "core/FaviconIcoFile.h"
#include "core/Logger.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <string>

namespace
{
// ICO numbers are little-endian. Reading byte by byte works at any alignment and on any host: the
// bytes 0x28 0x00 give 40.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const uint8_t* p)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as an
    // int would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBitmapHeaderSize = 40;
} // namespace

std::optional<IconImage> DecodeIcoImage(const uint8_t* data, size_t size)
{
    if (!data || size < kDirectorySize + kEntrySize)
        return std::nullopt;
    if (ReadU16(data) != 0 || ReadU16(data + 2) != 1 || ReadU16(data + 4) < 1)
        return std::nullopt;

    const uint8_t* entry = data + kDirectorySize;
    const uint32_t imageSize = ReadU32(entry + 8);
    const uint32_t imageOffset = ReadU32(entry + 12);
    // The offset is tested first so that the subtraction cannot wrap. In a 1000-byte file, an
    // offset of 22 leaves room for at most 978 bytes.
    if (imageOffset > size || imageSize > size - imageOffset || imageSize < kBitmapHeaderSize)
        return std::nullopt;

    const uint8_t* bitmap = data + imageOffset;
    const uint32_t headerSize = ReadU32(bitmap);
    const int32_t width = static_cast<int32_t>(ReadU32(bitmap + 4));
    const int32_t stackedHeight = static_cast<int32_t>(ReadU32(bitmap + 8));
    const uint16_t bitCount = ReadU16(bitmap + 14);
    const uint32_t compression = ReadU32(bitmap + 16);
    // A header no longer than the image keeps imageSize - headerSize below from wrapping.
    if (headerSize < kBitmapHeaderSize || headerSize > imageSize || bitCount != 32 || compression != 0)
        return std::nullopt;
    // Colour and mask are stacked, so the header states twice the image's height.
    const int32_t height = stackedHeight / 2;
    if (width <= 0 || width > 256 || height <= 0 || height > 256)
        return std::nullopt;

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Only the colour rows have to fit, as the mask is never read and transparency comes from the
    // alpha byte. A 32 x 32 image needs 128 * 32 = 4096 bytes.
    if (rowBytes * static_cast<size_t>(height) > imageSize - headerSize)
        return std::nullopt;

    IconImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const uint8_t* colour = bitmap + headerSize;
    for (int32_t row = 0; row < height; ++row)
    {
        // Bitmap rows are stored bottom row first.
        const uint8_t* src = colour + static_cast<size_t>(height - 1 - row) * rowBytes;
        for (int32_t x = 0; x < width; ++x)
        {
            const uint8_t* bgra = src + static_cast<size_t>(x) * 4;
            image.pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                (static_cast<uint32_t>(bgra[3]) << 24) | (static_cast<uint32_t>(bgra[2]) << 16) |
                (static_cast<uint32_t>(bgra[1]) << 8) | static_cast<uint32_t>(bgra[0]);
        }
    }
    return image;
}

SDL_Surface* CreateFaviconSurface()
{
    favicon_assets::File* asset = favicon_assets::GetFaviconIcoFile();
    if (!asset || !asset->Data() || asset->Size() == 0)
        return nullptr;
    std::optional<IconImage> image = DecodeIcoImage(reinterpret_cast<const uint8_t*>(asset->Data()), asset->Size());
    if (!image)
        return nullptr;
    SDL_Surface* surface = SDL_CreateSurface(image->width, image->height, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return nullptr;
    for (int row = 0; row < image->height; ++row)
    {
        // The surface's pitch may be larger than width * 4, so rows are copied one at a time and
        // not as a single block.
        auto* dst = reinterpret_cast<uint8_t*>(surface->pixels) +
                    static_cast<size_t>(row) * static_cast<size_t>(surface->pitch);
        std::memcpy(dst, image->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image->width),
                    static_cast<size_t>(image->width) * 4);
    }
    return surface;
}

void SetFaviconWindowIcon(SDL_Window* window)
{
    Logger& logger = Logger::Instance();
    if (!window)
    {
        logger.Error("Cannot set window icon: window is null");
        return;
    }
    SDL_Surface* icon = CreateFaviconSurface();
    if (!icon)
    {
        logger.Warn("Could not load favicon for window icon, using default");
        return;
    }
    logger.Info("Loaded favicon from embedded data for window icon");
    if (SDL_SetWindowIcon(window, icon))
        logger.Info("Window icon set successfully");
    else
        logger.Error(std::string("Failed to set window icon: ") + SDL_GetError());
    // SDL keeps its own copy.
    SDL_DestroySurface(icon);
}
