/*
 * Checks that the translation catalogues and the icon compiled into the program equal their source
 * files, and that they can be listed, fetched and written out again. The getters hand out pointers
 * to shared assets, which the tests dereference directly and never free. Contents copies an asset
 * into a string for comparison with file text, and ReadLe picks numbers out of the icon's binary
 * layout.
 */
#include "core/En_USPoFile.h"
#include "core/FaviconIcoFile.h"
#include "core/It_ITPoFile.h"
#include "core/LocalizationAssetRegistry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace fs = std::filesystem;

namespace
{

// The source files the build embedded; the test compares the compiled-in bytes with them.
fs::path SourceAsset(const std::string& name) { return fs::path(VESK_SOURCE_DIR) / "assets" / name; }

// Passing the size keeps zero bytes, which the icon contains; a plain C string would end at the
// first one.
std::string Contents(const localization_assets::File& file) { return std::string(file.Data(), file.Size()); }
std::string Contents(const favicon_assets::File& file) { return std::string(file.Data(), file.Size()); }

// Reads a little-endian number of 1 to 4 bytes: 68 04 00 00 gives 0x468, or 1128. The cast to
// unsigned char stops bytes of 0x80 and above from being sign-extended. Offsets are not checked,
// so the caller must verify the length first.
uint32_t ReadLe(const std::string& bytes, size_t offset, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

} // namespace

TEST(EmbeddedAssets, RegistryListsEnglishThenItalianAndNothingElse)
{
    const localization_assets::Registry& registry = localization_assets::GetRegistry();
    ASSERT_EQ(registry.Count(), 2u);
    EXPECT_EQ(registry.At(0), localization_assets::GetEn_USPoFile());
    EXPECT_EQ(registry.At(1), localization_assets::GetIt_ITPoFile());
    EXPECT_EQ(registry.At(2), nullptr);
    EXPECT_FALSE(localization_assets::RegisterAsset(nullptr));
    EXPECT_EQ(registry.Count(), 2u);
}

TEST(EmbeddedAssets, ContentsMatchTheSourceFilesByteForByte)
{
    // Catalogues and icon have unrelated File types, so their values are copied into strings that
    // one loop can check.
    struct Case
    {
        const char* expected;
        std::string name;
        std::string path;
        std::string id;
        std::string contents;
    };
    const localization_assets::File& en = *localization_assets::GetEn_USPoFile();
    const localization_assets::File& it = *localization_assets::GetIt_ITPoFile();
    const favicon_assets::File& icon = *favicon_assets::GetFaviconIcoFile();
    const Case cases[] = {
        {"en_US.po", en.Name(), en.Path(), en.Id(), Contents(en)},
        {"it_IT.po", it.Name(), it.Path(), it.Id(), Contents(it)},
        {"favicon.ico", icon.Name(), icon.Path(), icon.Id(), Contents(icon)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.name, c.expected);
        EXPECT_EQ(c.path, c.expected);
        EXPECT_EQ(c.id, c.expected);
        std::string source = ReadFileText(SourceAsset(c.expected));
        ASSERT_FALSE(source.empty());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
        EXPECT_TRUE(c.contents == source);
    }
    EXPECT_EQ(en.Size(), ReadFileText(SourceAsset("en_US.po")).size());
    EXPECT_EQ(icon.Size(), 1150u);
}

TEST(EmbeddedAssets, GetterReturnsTheSameAssetAssembledOnce)
{
    const localization_assets::File* first = localization_assets::GetIt_ITPoFile();
    const char* data = first->Data();
    EXPECT_EQ(localization_assets::GetIt_ITPoFile(), first);
    // The data pointer must stay the same too, which shows that a second call does not rebuild the
    // contents.
    EXPECT_EQ(localization_assets::GetIt_ITPoFile()->Data(), data);
    EXPECT_EQ(favicon_assets::GetFaviconIcoFile(), favicon_assets::GetFaviconIcoFile());
}

TEST(EmbeddedAssets, IconIsOneSixteenPixelImageWithMaskMatchingAlpha)
{
    std::string ico = Contents(*favicon_assets::GetFaviconIcoFile());
    ASSERT_EQ(ico.size(), 1150u);
    // Directory header: reserved, type icon, one image.
    EXPECT_EQ(ReadLe(ico, 0, 2), 0u);
    EXPECT_EQ(ReadLe(ico, 2, 2), 1u);
    EXPECT_EQ(ReadLe(ico, 4, 2), 1u);
    // Directory entry.
    EXPECT_EQ(ReadLe(ico, 6, 1), 16u);
    EXPECT_EQ(ReadLe(ico, 7, 1), 16u);
    EXPECT_EQ(ReadLe(ico, 8, 1), 0u);
    EXPECT_EQ(ReadLe(ico, 10, 2), 1u);
    EXPECT_EQ(ReadLe(ico, 12, 2), 32u);
    // Image size is 40 bytes of header, 1024 of colour and 64 of mask; it starts at 22, after the
    // 6-byte directory header and one 16-byte entry.
    EXPECT_EQ(ReadLe(ico, 14, 4), 1128u);
    EXPECT_EQ(ReadLe(ico, 18, 4), 22u);
    // Bitmap information header: 16 wide, 32 high (colour and mask), 32 bits, uncompressed.
    EXPECT_EQ(ReadLe(ico, 22, 4), 40u);
    EXPECT_EQ(ReadLe(ico, 26, 4), 16u);
    EXPECT_EQ(ReadLe(ico, 30, 4), 32u);
    EXPECT_EQ(ReadLe(ico, 34, 2), 1u);
    EXPECT_EQ(ReadLe(ico, 36, 2), 32u);
    EXPECT_EQ(ReadLe(ico, 38, 4), 0u);

    const size_t pixels = 62;
    const size_t mask = pixels + 1024;
    size_t transparent = 0;
    for (size_t row = 0; row < 16; ++row)
    {
        for (size_t x = 0; x < 16; ++x)
        {
            // Each pixel takes four bytes with alpha last. Row 1, column 2 is pixel 18, so its
            // alpha lies at 62 + 72 + 3 = 137.
            unsigned alpha = static_cast<unsigned char>(ico[pixels + (row * 16 + x) * 4 + 3]);
            // The mask has one bit per pixel, highest bit first, and its 2-byte rows are padded to
            // 4. Column 10 is in byte 1 under 0x20. Colour and mask share one row order, so the
            // same row number fits both.
            unsigned maskByte = static_cast<unsigned char>(ico[mask + row * 4 + x / 8]);
            bool masked = (maskByte & (0x80u >> (x % 8))) != 0;
            EXPECT_EQ(masked, alpha == 0) << "row " << row << " column " << x;
            transparent += alpha == 0;
        }
    }
    // Without these bounds a fully opaque or fully transparent icon with a matching mask would
    // pass the loop.
    EXPECT_GT(transparent, 0u);
    EXPECT_LT(transparent, 256u);
}

TEST(EmbeddedAssets, WriteToReplacesAFileAndFailsWithoutItsDirectory)
{
    TempDir dir;
    const localization_assets::File& en = *localization_assets::GetEn_USPoFile();
    fs::path target = dir.WriteFile("export/en_US.po", "old text that is not a catalogue");
    EXPECT_TRUE(en.WriteTo(target.c_str()));
    EXPECT_EQ(ReadFileText(target), Contents(en));

    const favicon_assets::File& icon = *favicon_assets::GetFaviconIcoFile();
    fs::path iconPath = dir / "favicon.ico";
    EXPECT_TRUE(icon.WriteTo(iconPath.c_str()));
    EXPECT_EQ(ReadFileText(iconPath), Contents(icon));

    // The parent directory is never created, so WriteTo has to report failure and leave no file
    // behind.
    fs::path missing = dir / "missing" / "en_US.po";
    EXPECT_FALSE(en.WriteTo(missing.c_str()));
    EXPECT_FALSE(fs::exists(missing));
}
