/*
 * Writes font descriptions to files and checks what the parser takes from them, in the text form
 * and in the binary form. The text cases go from a complete font to lines that break the format;
 * the binary cases are put together byte by byte with the put and record helpers, so lengths can
 * be made wrong on purpose. Most tests go through parse, which writes the bytes into the test's
 * folder and creates a configuration from that path. The last test uses the loading function that
 * remembers configurations by path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "2d/BMFontConfiguration.h"
#include "base/AutoreleasePool.h"
#include "support/TestHome.h"

using kiln::BMFontConfiguration;
using kiln::_BMFontDef;

namespace {

// Binary mode keeps zero bytes and carriage returns as given. The path is returned so that a call
// can stand as an argument; if the file cannot be opened, nothing is written.
std::string writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Little-endian builders for the binary form.
void putU16(std::string& out, uint16_t v)
{
    // The low byte goes first: 300, or 0x012C, becomes 2C 01.
    out.push_back((char)(v & 0xFF));
    out.push_back((char)(v >> 8));
}

void putU32(std::string& out, uint32_t v)
{
    // Takes the lowest byte first and moves up 8 bits at a time: 1000, or 0x3E8, becomes E8 03 00
    // 00.
    for (int i = 0; i < 4; ++i)
        out.push_back((char)((v >> (8 * i)) & 0xFF));
}

// A block is one type byte, a 4-byte length and the data. The length counts the data alone, not
// the 5 bytes before it.
void putBlock(std::string& out, unsigned char type, const std::string& data)
{
    out.push_back((char)type);
    putU32(out, (uint32_t)data.size());
    out += data;
}

// Builds 20 bytes: a 4-byte id, seven 2-byte values and two single bytes. The casts keep the bits
// of negative offsets, so -2 is stored as FE FF.
std::string charRecord(uint32_t id, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int16_t xo, int16_t yo,
                       int16_t adv)
{
    std::string r;
    putU32(r, id);
    putU16(r, x);
    putU16(r, y);
    putU16(r, w);
    putU16(r, h);
    putU16(r, (uint16_t)xo);
    putU16(r, (uint16_t)yo);
    putU16(r, (uint16_t)adv);
    r.push_back(0);
    r.push_back(15);
    return r;
}

// Builds 10 bytes: two 4-byte ids and a signed 2-byte amount.
std::string kerningRecord(uint32_t first, uint32_t second, int16_t amount)
{
    std::string r;
    putU32(r, first);
    putU32(r, second);
    putU16(r, (uint16_t)amount);
    return r;
}

class BMFontConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = kiln::testing::TestHome::makeTempDir("fnt"); }

    BMFontConfiguration* parse(const std::string& name, const std::string& bytes)
    {
        return BMFontConfiguration::create(writeFile(dir + "/" + name, bytes));
    }

    // The tests do not release the configurations they create; the pool lasts as long as the
    // fixture.
    kiln::AutoreleasePool pool;
    std::string dir;
};

// One string joined from ten literals, irregular on purpose: extra spaces and a carriage return in
// the line of id 66, no page in that of id 70000, and no new line at the very end.
const char* const TEXT_FONT = "info face=\"Sans\" size=-24 bold=0 padding=1,2,3,4 spacing=1,1\n"
                              "common lineHeight=28 base=22 scaleW=256 scaleH=256 pages=1\n"
                              "page id=0 file=\"sheet.png\"\n"
                              "chars count=3\n"
                              "char id=65 x=100 y=4 width=20 height=22 xoffset=-1 yoffset=3 xadvance=19 page=0\n"
                              "char id=66   x=0 y=30 width=10 height=12 xoffset=2 yoffset=-4 xadvance=11 page=0\r\n"
                              "char id=70000 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7\n"
                              "kernings count=2\n"
                              "kerning first=65 second=66 amount=-2\n"
                              "kerning first=66 second=65 amount=3";

} // namespace

TEST_F(BMFontConfigurationTest, textFormatReadsEveryKindOfLine)
{
    BMFontConfiguration* config = parse("sans.fnt", TEXT_FONT);
    ASSERT_NE(config, nullptr);

    // The sign of the size is kept.
    EXPECT_EQ(config->_fontSize, -24);
    EXPECT_EQ(config->_padding.top, 1);
    EXPECT_EQ(config->_padding.right, 2);
    EXPECT_EQ(config->_padding.bottom, 3);
    EXPECT_EQ(config->_padding.left, 4);
    EXPECT_EQ(config->_commonHeight, 28);
    // The page names only the file; the folder of the font file is put in front.
    EXPECT_EQ(config->_atlasName, dir + "/sheet.png");

    // The count lines are not characters; an id above 16 bits is kept whole.
    ASSERT_NE(config->getCharacterSet(), nullptr);
    // Cut to 16 bits, the id 70000 would show up here as 4464.
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{65, 66, 70000}));

    const _BMFontDef* a = config->getFontDef(65);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->rect.origin.x, 100.0f);
    EXPECT_FLOAT_EQ(a->rect.origin.y, 4.0f);
    EXPECT_FLOAT_EQ(a->rect.size.width, 20.0f);
    EXPECT_FLOAT_EQ(a->rect.size.height, 22.0f);
    EXPECT_EQ(a->xOffset, -1);
    EXPECT_EQ(a->yOffset, 3);
    EXPECT_EQ(a->xAdvance, 19);
    // A carriage return before the new line does not disturb the values.
    ASSERT_NE(config->getFontDef(66), nullptr);
    EXPECT_EQ(config->getFontDef(66)->xAdvance, 11);
    EXPECT_EQ(config->getFontDef(66)->yOffset, -4);

    // The last kerning line has no new line and is lost.
    EXPECT_EQ(config->_kerningDictionary.size(), 1u);
    EXPECT_EQ(config->_kerningDictionary[BMFontConfiguration::kerningKey(65, 66)], -2);

    const std::string expectedTail = " | Glphys:3 Kernings:1 | Image = " + dir + "/sheet.png>";
    const std::string description = config->description();
    // Searching backwards from position 0 can match only at the start. With the tail compared
    // below, whatever stands between the two is left open.
    EXPECT_EQ(description.rfind("<BMFontConfiguration = ", 0), 0u);
    EXPECT_EQ(description.substr(description.size() - expectedTail.size()), expectedTail);
}

TEST_F(BMFontConfigurationTest, unreadableFilesGiveNoConfiguration)
{
    EXPECT_EQ(BMFontConfiguration::create(dir + "/missing.fnt"), nullptr);
    EXPECT_EQ(parse("empty.fnt", ""), nullptr);
    // The explicit length keeps the leading zero byte. Without it the string would end there and
    // this would repeat the empty file.
    EXPECT_EQ(parse("zero.fnt", std::string("\0info face=\"x\" size=3\n", 23)), nullptr);

    // No character lines: a configuration with an empty character set.
    BMFontConfiguration* bare = parse("bare.fnt", "common lineHeight=10\n");
    // Readable text without characters still gives a configuration, unlike the three files above.
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->getCharacterSet()->empty());
}

// Lines outside the format are skipped without reading past their bytes;
// the well-formed lines around them still count.
TEST_F(BMFontConfigurationTest, malformedTextLinesAreSkipped)
{
    // The first line is the only complete one. Each of the others breaks a single rule, so a value
    // that turns up below points to the line that was let through.
    std::string text;
    text += "char id=1 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=5\n";
    // The fields are all valid here; the 600 extra characters alone make the line too long.
    text += "char id=2 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=5 " + std::string(600, 'z') + "\n";
    text += "char id=3 x=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=5\n";         // no y=
    text += "char id=4 xadvance=5 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0\n";     // keys out of order
    text += "page id=0 file=\"" + std::string(300, 'p') + ".png\"\n";                  // name too long
    text += "page id=0 file=\"unterminated.png\n";
    text += "kerning first=1 second=2\n";                                             // no amount
    text += "info face=\"x\" padding=7\n";                                            // short padding
    text += "char";                                                                   // cut off at the end
    BMFontConfiguration* config = parse("bad.fnt", text);
    ASSERT_NE(config, nullptr);

    // Id 2 is dropped for its length, id 3 for the absent y and id 4 for the order of its keys.
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{1}));
    EXPECT_TRUE(config->_atlasName.empty());
    EXPECT_TRUE(config->_kerningDictionary.empty());
    // One value where four belong changes nothing, so top stays 0 and does not become 7.
    EXPECT_EQ(config->_padding.top, 0);
}

TEST_F(BMFontConfigurationTest, binaryFormatReadsItsBlocks)
{
    std::string info;
    putU16(info, (uint16_t)32);
    // Five bytes after the 2-byte size put the padding at offset 7, where it is read as top,
    // right, bottom, left.
    info += std::string(5, '\0');
    info += std::string("\x01\x02\x03\x04", 4);
    info += "Sans";
    info.push_back('\0');
    std::string common;
    putU16(common, 40);
    putU16(common, 30);
    // The zero byte ends the page name inside its block.
    std::string pages = std::string("bin.png") + '\0';
    std::string chars = charRecord(65, 10, 20, 30, 40, -2, 5, 33) + charRecord(66, 1, 2, 3, 4, 0, 0, 6);
    // The block holds 20 + 20 + 3 = 43 bytes, which is two whole records.
    chars += "pad";  // a trailing partial record is ignored
    // 30 bytes: three pairs; the second's high bits are dropped.
    std::string kerning = kerningRecord(65, 66, -3) + kerningRecord(66, 65 + 0x10000, 4) + kerningRecord(1, 2, 9);

    std::string file = "BMF";
    file.push_back(3);
    putBlock(file, 1, info);
    putBlock(file, 2, common);
    putBlock(file, 3, pages);
    // An unknown type is stepped over by its length, and the blocks behind it are still read.
    putBlock(file, 9, "unknown");
    putBlock(file, 4, chars);
    putBlock(file, 5, kerning);
    // A second character block with no whole record adds nothing and leaves the characters read
    // before it in place.
    putBlock(file, 4, "short");  // smaller than a record

    BMFontConfiguration* config = parse("bin.fnt", file);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->_fontSize, 32);
    EXPECT_EQ(config->_padding.top, 1);
    EXPECT_EQ(config->_padding.left, 4);
    EXPECT_EQ(config->_commonHeight, 40);
    EXPECT_EQ(config->_atlasName, dir + "/bin.png");
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{65, 66}));
    const _BMFontDef* a = config->getFontDef(65);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->rect.size.height, 40.0f);
    EXPECT_EQ(a->xOffset, -2);
    EXPECT_EQ(a->xAdvance, 33);

    ASSERT_EQ(config->_kerningDictionary.size(), 3u);
    EXPECT_EQ(config->_kerningDictionary[BMFontConfiguration::kerningKey(65, 66)], -3);
    EXPECT_EQ(config->_kerningDictionary[BMFontConfiguration::kerningKey(66, 65)], 4);
}

TEST_F(BMFontConfigurationTest, binaryBlockPastTheEndStopsTheReader)
{
    std::string file = "BMF";
    file.push_back(3);
    putBlock(file, 4, charRecord(7, 0, 0, 1, 1, 0, 0, 1));
    // Claims 1000 bytes of characters but holds one record.
    file.push_back(4);
    // The length is written by hand, since putBlock would give the true one.
    putU32(file, 1000);
    file += charRecord(8, 0, 0, 1, 1, 0, 0, 1);

    BMFontConfiguration* config = parse("cut.fnt", file);
    ASSERT_NE(config, nullptr);
    // The record for 8 is complete, yet its block is refused as a whole because its length runs
    // past the end. What was read earlier stays.
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{7}));

    // A header cut short after the signature.
    BMFontConfiguration* stub = parse("stub.fnt", std::string("BMF\x03\x04\x10", 6));
    // Behind the 4-byte signature stand a type and one byte of the length, 2 of the 5 bytes a
    // block header takes. The signature alone is enough for a configuration.
    ASSERT_NE(stub, nullptr);
    EXPECT_TRUE(stub->getCharacterSet()->empty());
}

TEST_F(BMFontConfigurationTest, loadingThePathTwiceParsesOnce)
{
    const std::string path = writeFile(dir + "/cached.fnt", "common lineHeight=12\n");
    BMFontConfiguration* first = kiln::FNTConfigLoadFile(path);
    ASSERT_NE(first, nullptr);
    // The file changes under the same path, so a second parse would give 99. The same pointer and
    // the old height of 12 show that the stored configuration was used.
    writeFile(path, "common lineHeight=99\n");
    EXPECT_EQ(kiln::FNTConfigLoadFile(path), first);
    EXPECT_EQ(first->_commonHeight, 12);
    EXPECT_EQ(kiln::FNTConfigLoadFile(dir + "/absent.fnt"), nullptr);
}
