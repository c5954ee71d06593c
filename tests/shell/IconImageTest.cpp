/*
 * Checks the icon decoder and the SDL surface made from the embedded favicon. The expected pixels
 * are computed straight from the file bytes by StoredPixel, independently of the decoder, and
 * compared one by one. A last test damages copies of the same file, one fault at a time, and
 * expects no image.
 */
#include "shell/IconImage.h"

#include "core/FaviconIcoFile.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
std::vector<uint8_t> Favicon()
{
    favicon_assets::File* file = favicon_assets::GetFaviconIcoFile();
    const auto* data = reinterpret_cast<const uint8_t*>(file->Data());
    return std::vector<uint8_t>(data, data + file->Size());
}

// The stored pixel of the embedded icon at (x, y), y counted from the top: bitmap rows are stored
// bottom row first, each pixel as blue, green, red, alpha, after the 22-byte directory and the
// 40-byte bitmap header.
uint32_t StoredPixel(const std::vector<uint8_t>& ico, int x, int y)
{
    // The top left pixel (0, 0) lies in the last stored row, at 62 + 15 * 16 * 4 = 1022; (15, 15)
    // is at 62 + 15 * 4 = 122.
    const size_t at = 22 + 40 + (static_cast<size_t>(15 - y) * 16 + static_cast<size_t>(x)) * 4;
    return (uint32_t{ico[at + 3]} << 24) | (uint32_t{ico[at + 2]} << 16) | (uint32_t{ico[at + 1]} << 8) | ico[at];
}
} // namespace

TEST(IconImage, DecodesTheEmbeddedFaviconTopRowFirstWithItsAlpha)
{
    const std::vector<uint8_t> ico = Favicon();
    // StoredPixel does not check its index, so the size is settled first. The pixels end at 62 +
    // 16 * 16 * 4 = 1086.
    ASSERT_EQ(ico.size(), 1150u);
    std::optional<IconImage> image = DecodeIcoImage(ico.data(), ico.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    std::set<uint32_t> alphas;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const uint32_t pixel = image->pixels[static_cast<size_t>(y * 16 + x)];
            ASSERT_EQ(pixel, StoredPixel(ico, x, y)) << x << "," << y;
            alphas.insert(pixel >> 24);
        }
    // Equality alone would also hold for an icon that is opaque throughout; two different alphas
    // show that the comparison really tests the channel.
    EXPECT_GE(alphas.size(), 2u) << "the alpha channel is kept, not forced opaque";
}

TEST(IconImage, TheSurfaceHoldsTheDecodedPixelsInArgb8888)
{
    const std::vector<uint8_t> ico = Favicon();
    SDL_Surface* surface = CreateFaviconSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->format, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(surface->w, 16);
    ASSERT_EQ(surface->h, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            // SDL splits the pixel into channels by the surface's format, so the value rebuilt
            // below does not depend on the byte order in memory.
            ASSERT_TRUE(SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a));
            const uint32_t expected = StoredPixel(ico, x, y);
            EXPECT_EQ((uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b, expected) << x << "," << y;
        }
    SDL_DestroySurface(surface);
}

TEST(IconImage, MalformedFilesGiveNoImage)
{
    const std::vector<uint8_t> good = Favicon();
    struct Case
    {
        const char* what;
        size_t offset; // byte to change, or the size to cut to when value < 0
        int value;
    };
    const Case cases[] = {
        {"empty", 0, -1},
        {"directory only", 6, -1},
        {"cut inside the pixels", 600, -1},
        {"not an icon", 2, 2},
        {"24 bits per pixel", 22 + 14, 24},
        {"compressed", 22 + 16, 1},
        {"image offset past the end", 6 + 12, 0xFF},
        {"zero width", 22 + 4, 0},
    };
    // Each case starts from a fresh copy, so only its own change can cause the rejection.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.value < 0)
            bytes.resize(c.offset);
        else
        {
            bytes[c.offset] = static_cast<uint8_t>(c.value);
            // The offset is little-endian. One byte of 0xFF would give 255, still inside the 1150
            // bytes; two give at least 65535.
            if (c.offset == 6 + 12)
                bytes[c.offset + 1] = 0xFF;
        }
        EXPECT_FALSE(DecodeIcoImage(bytes.data(), bytes.size()));
    }
    EXPECT_FALSE(DecodeIcoImage(nullptr, 100));
}
