/*
 * Lays out UTF-8 text as wrapped lines of glyphs and yields its size, its caret positions or its
 * pixels. measure, layOutCharacters and render share one path, layOut, so they agree on where
 * lines break: it finds the primary face, sets the pixel size, then shapes, breaks and measures,
 * and these steps must keep that order. Faces sit in _faces and are passed about by index, since
 * shaping can load fallback faces and make the vector grow. Lookups are cached, misses included,
 * and the loaded faces share one current pixel size.
 */
#include "platform/linux/SystemFontRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/Log.h"

namespace kiln {

namespace {

// Families that desktop code names but this platform ships under other names.
// fontconfig would substitute something for each anyway; the table makes the
// choice explicit so that text keeps the metrics the names stand for.
struct FamilyAlias
{
    const char* name;
    // Looked up as it stands; it is not run through the table a second time.
    const char* family;
};
const FamilyAlias kFamilyAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Hiragino Kaku Gothic ProN", "IPAGothic"},
};

// Goes through the alias table like a requested name, so what is really searched for is
// "Liberation Sans".
const char* const kFallbackFamily = "Arial";

// Bitmap sides are handed on as 16-bit values.
const int kMaxBitmapSide = 65535;

// Room for rounding in the layout's sums of 26.6 advances.
const double kLayoutEpsilon = 1e-6;

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // The size check must come first: std::equal reads as many characters of b as a has. The casts
    // keep bytes above 0x7F from reaching std::tolower as negative values, which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string aliasedFamily(const std::string& family)
{
    for (const FamilyAlias& alias : kFamilyAliases)
    {
        if (equalsIgnoringCase(family, alias.name))
            return alias.family;
    }
    return family;
}

// Malformed sequences become U+FFFD, one per offending byte.
std::u32string decodeUtf8(const std::string& text)
{
    std::u32string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
    size_t i = 0;
    while (i < size)
    {
        unsigned char lead = bytes[i];
        // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
        // such as a stray continuation byte. For E2 82 AC the length is 3 and the lead leaves 2;
        // the next bytes make it 0x82 and then 0x20AC.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t character = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the text is refused here, before the loop below could
        // read past it.
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k)
        {
            unsigned char next = bytes[i + k];
            valid = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest character that needs that many bytes. C0 AF decodes to
        // 0x2F, below 0x80, and is refused as overlong, as are surrogates and values above
        // 0x10FFFF.
        static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (character < kSmallest[length] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)))
            valid = false;
        if (!valid)
        {
            // Stepping one byte, not the claimed length, keeps good text after a broken sequence:
            // E2 82 41 gives U+FFFD, U+FFFD, 'A'.
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        result.push_back(character);
        i += length;
    }
    return result;
}

bool isParagraphSeparator(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

// Only these two hang at a line's end. A no-break space is left out and so offers no break, while
// the ideographic space U+3000 falls under isWide and counts in the width.
bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t';
}

// Ideographic scripts break between any two characters.
bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Returns a copy, so the result outlives the pattern. Empty means there is no n-th value, which
// matchInstalledFamily uses to end its loop.
std::string patternString(FcPattern* pattern, const char* object, int n)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value)
        return std::string();
    return reinterpret_cast<const char*>(value);
}

// The caller destroys the pattern. fontconfig expects both substitutions, the configuration's
// rules and then the defaults, before a pattern is matched or sorted.
FcPattern* createPattern(const std::string& family, int weight)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

FcPattern* createRegularPattern(const std::string& family)
{
    return createPattern(family, FC_WEIGHT_REGULAR);
}

// fontconfig always answers with some font, so the match only counts when it
// carries the family that was asked for. The caller destroys the match.
FcPattern* matchInstalledFamily(const std::string& family, int weight)
{
    if (family.empty())
        return nullptr;
    FcPattern* pattern = createPattern(family, weight);
    if (!pattern)
        return nullptr;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    // A font can list several family names, for instance one per language, so each is compared
    // until one fits or the list ends.
    for (int n = 0;; ++n)
    {
        std::string matched = patternString(match, FC_FAMILY, n);
        if (matched.empty())
            break;
        if (equalsIgnoringCase(matched, family))
            return match;
    }
    // No name fitted, so this is a substitute; it is destroyed here because the caller gets
    // nothing to destroy.
    FcPatternDestroy(match);
    return nullptr;
}

// 26.6 fixed point to pixels.
double fromFixed(long value)
{
    return static_cast<double>(value) / 64.0;
}

// fontconfig keeps its configuration for the whole process once initialised;
// it is handed back at exit, after every renderer is gone, so that the
// process ends with nothing of it left allocated.
void releaseFontconfigAtExit()
{
    // Several renderers may be constructed in one process; the flag keeps FcFini from being
    // registered more than once.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { FcFini(); }); });
}

int roundToPixel(double value)
{
    // Halves go up on both sides of zero (2.5 gives 3, -1.5 gives -1), so glyphs left of or above
    // the box round the same way as those inside it.
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

// One entry per character in text order, except for the '\r' of "\r\n", which gets none. From
// there on glyph and character indexes differ, and source leads back to the text.
struct SystemFontRenderer::Glyph
{
    char32_t character = 0;
    size_t source = 0; // index of the character in the decoded text
    int face = -1;     // index into _faces; -1 draws nothing
    unsigned int glyphIndex = 0;
    double advance = 0.0; // pixels
};

// The range leaves out the paragraph separator. On a wrapped line it does include the trailing
// spaces, though width does not count them.
struct SystemFontRenderer::Line
{
    size_t begin = 0; // glyph range [begin, end)
    size_t end = 0;
    double width = 0.0;
    // Distance from the line's top down to its baseline.
    double ascent = 0.0;
    double height = 0.0;
};

// Must start out empty, since the layout steps append to it. Its face indexes stay valid while the
// renderer lives, because entries of _faces are not removed or reordered.
struct SystemFontRenderer::Layout
{
    int primary = -1;
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
    int width = 0; // whole pixels
    int height = 0;
};

SystemFontRenderer::SystemFontRenderer()
{
    if (FcInit())
        releaseFontconfigAtExit();
    else
        log("SystemFontRenderer: fontconfig could not be initialised");
    if (FT_Init_FreeType(&_library) != 0)
    {
        log("SystemFontRenderer: FreeType could not be initialised");
        // A null library makes matchFamily answer -1, so layouts fail cleanly. findFontFile asks
        // fontconfig alone and does not depend on it.
        _library = nullptr;
    }
}

SystemFontRenderer::~SystemFontRenderer()
{
    // Faces are closed before the library, because FT_Done_FreeType also destroys the faces still
    // open in it and would leave these pointers dangling.
    for (Face& face : _faces)
    {
        if (face.fallbacks)
            FcFontSetDestroy(face.fallbacks);
        FT_Done_Face(face.face);
    }
    if (_library)
        FT_Done_FreeType(_library);
}

std::string SystemFontRenderer::familyFromFontName(const std::string& fontName)
{
    size_t slash = fontName.find_last_of('/');
    std::string last = slash == std::string::npos ? fontName : fontName.substr(slash + 1);
    size_t dot = last.find_last_of('.');
    // A name that begins with its only dot is kept whole rather than cut to nothing. Only the last
    // extension goes: "a.b.ttf" gives "a.b".
    if (dot != std::string::npos && dot > 0)
        last.erase(dot);
    return last;
}

std::string SystemFontRenderer::findFamily(const std::string& fontName)
{
    int face = findPrimaryFace(fontName);
    return face < 0 ? std::string() : _faces[face].family;
}

int SystemFontRenderer::findPrimaryFace(const std::string& fontName)
{
    std::string family = familyFromFontName(fontName);
    // The key is the name before aliasing, so two aliases of one family have an entry each, both
    // leading to the same face through loadFace.
    auto cached = _familyFaces.find(family);
    if (cached != _familyFaces.end())
        return cached->second;

    int face = matchFamily(aliasedFamily(family));
    if (face < 0)
        face = matchFamily(aliasedFamily(kFallbackFamily));
    if (face < 0)
        log("SystemFontRenderer: no font for family \"%s\" nor for \"%s\"", family.c_str(), kFallbackFamily);
    // A miss is stored too, so the search and its log line happen once per family; a font
    // installed later is not noticed by this renderer.
    _familyFaces[family] = face;
    return face;
}

int SystemFontRenderer::matchFamily(const std::string& family)
{
    if (!_library)
        return -1;
    FcPattern* match = matchInstalledFamily(family, FC_WEIGHT_REGULAR);
    if (!match)
        return -1;
    // The face's number within its file, for collections that hold several; it stays 0 when the
    // pattern has none.
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    int face = loadFace(patternString(match, FC_FILE, 0), index);
    // Set even when the face was loaded earlier as a fallback, which leaves family empty.
    // matchCharacter sorts its candidates by this name, so a primary face must have it.
    if (face >= 0)
        _faces[face].family = patternString(match, FC_FAMILY, 0);
    FcPatternDestroy(match);
    return face;
}

// Opens no face and caches nothing: each call asks fontconfig afresh. Only the family has to fit;
// the weight just steers the match.
std::string SystemFontRenderer::findFontFile(const std::string& fontName, bool bold)
{
    const int weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    FcPattern* match = matchInstalledFamily(aliasedFamily(familyFromFontName(fontName)), weight);
    if (!match)
        match = matchInstalledFamily(aliasedFamily(kFallbackFamily), weight);
    if (!match)
        return std::string();
    std::string file = patternString(match, FC_FILE, 0);
    FcPatternDestroy(match);
    return file;
}

int SystemFontRenderer::loadFace(const std::string& file, int index)
{
    if (file.empty())
        return -1;
    // A file and face number already loaded is reused, so a font reached by name and as a fallback
    // is one entry with one FreeType face.
    for (size_t i = 0; i < _faces.size(); ++i)
    {
        if (_faces[i].file == file && _faces[i].index == index)
            return static_cast<int>(i);
    }
    FT_Face ftFace = nullptr;
    if (FT_New_Face(_library, file.c_str(), index, &ftFace) != 0)
    {
        log("SystemFontRenderer: cannot open font file %s (face %d)", file.c_str(), index);
        return -1;
    }
    // A face that arrives while text is being shaped must take the current size, or its advances
    // would not fit the others'. At 0 no size is set yet, and sizeFaces does it later.
    if (_pixelSize > 0 && FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(_pixelSize)) != 0)
    {
        log("SystemFontRenderer: font file %s has no size %d", file.c_str(), _pixelSize);
        FT_Done_Face(ftFace);
        return -1;
    }
    Face face;
    face.file = file;
    face.index = index;
    face.face = ftFace;
    // From here the destructor owns the FreeType face. The vector may move its entries, so no
    // reference into _faces may be held across a call to loadFace.
    _faces.push_back(std::move(face));
    return static_cast<int>(_faces.size() - 1);
}

bool SystemFontRenderer::sizeFaces(int pixelSize)
{
    if (pixelSize == _pixelSize)
        return true;
    for (Face& face : _faces)
    {
        if (FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        {
            log("SystemFontRenderer: font file %s has no size %d", face.file.c_str(), pixelSize);
            // Some faces may already have the new size and others the old one. 0 equals no valid
            // size, so the next call sets them all again.
            _pixelSize = 0;
            return false;
        }
    }
    _pixelSize = pixelSize;
    return true;
}

int SystemFontRenderer::faceForCharacter(char32_t character, int primary)
{
    // FreeType answers glyph index 0 for a character the face's map lacks.
    if (FT_Get_Char_Index(_faces[primary].face, character) != 0)
        return primary;
    auto known = _faces[primary].fallbackFaces.find(character);
    if (known != _faces[primary].fallbackFaces.end())
        return known->second;
    int face = matchCharacter(character, primary);
    // _faces is indexed anew because matchCharacter may have made it grow. A -1 is remembered as
    // well, which spares a full search for each repeat of a character no font has.
    _faces[primary].fallbackFaces[character] = face;
    return face;
}

// The installed fonts in fontconfig's order of closeness to the primary face;
// the first that has the character draws it.
int SystemFontRenderer::matchCharacter(char32_t character, int primary)
{
    if (!_faces[primary].fallbacks)
    {
        FcPattern* pattern = createRegularPattern(_faces[primary].family);
        if (!pattern)
            return -1;
        FcResult result = FcResultNoMatch;
        // FcTrue trims fonts that add no characters beyond those before them, which shortens the
        // search. The set is kept for later characters and destroyed with the renderer.
        _faces[primary].fallbacks = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        if (!_faces[primary].fallbacks)
            return -1;
    }
    // Holding this pointer across loadFace is fine: the entry in _faces may move, but the set it
    // points to does not.
    FcFontSet* candidates = _faces[primary].fallbacks;
    for (int i = 0; i < candidates->nfont; ++i)
    {
        FcCharSet* characters = nullptr;
        if (FcPatternGetCharSet(candidates->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch ||
            !FcCharSetHasChar(characters, character))
            continue;
        int index = 0;
        FcPatternGetInteger(candidates->fonts[i], FC_INDEX, 0, &index);
        // The font's character set may promise more than its character map has.
        int face = loadFace(patternString(candidates->fonts[i], FC_FILE, 0), index);
        if (face >= 0 && FT_Get_Char_Index(_faces[face].face, character) != 0)
            return face;
    }
    return -1;
}

// Needs the faces sized already, since advances depend on the size. Characters map to glyphs one
// to one, with no kerning or ligatures.
void SystemFontRenderer::shapeGlyphs(const std::u32string& text, int primary, std::vector<Glyph>& glyphs)
{
    glyphs.reserve(text.size());
    unsigned int spaceIndex = FT_Get_Char_Index(_faces[primary].face, U' ');
    for (size_t i = 0; i < text.size(); ++i)
    {
        Glyph glyph;
        glyph.character = text[i];
        glyph.source = i;
        // Otherwise "\r\n" would end two paragraphs. "a\r\nb" yields glyphs with sources 0, 2 and
        // 3.
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            continue; // the '\n' that follows ends the paragraph
        if (isParagraphSeparator(text[i]) || (text[i] < 0x20 && text[i] != U'\t') || text[i] == 0x7F)
        {
            // Kept with no face and no advance: breakLines needs the separators to find paragraph
            // ends, and control characters hold their place in the character count.
            glyphs.push_back(glyph);
            continue;
        }
        if (text[i] == U'\t')
        {
            // A tab is as wide as one space of the primary face; there are no tab stops.
            glyph.face = primary;
            glyph.glyphIndex = spaceIndex;
        }
        else
        {
            int face = faceForCharacter(text[i], primary);
            // With no face for it, the primary face's missing-glyph mark shows.
            glyph.face = face >= 0 ? face : primary;
            glyph.glyphIndex = FT_Get_Char_Index(_faces[glyph.face].face, text[i]);
        }
        FT_Face ftFace = _faces[glyph.face].face;
        // The same load flags as in drawGlyph, so that the hinted advance belongs to the shape
        // that is drawn. If loading fails the advance stays 0.
        if (FT_Load_Glyph(ftFace, glyph.glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0)
            glyph.advance = fromFixed(ftFace->glyph->advance.x);
        glyphs.push_back(glyph);
    }
}

// Greedy word wrapping: a line breaks after a run of spaces or next to an
// ideographic character; a word wider than the line breaks between
// characters. Spaces never push a line over the width: they hang at the
// break and are not counted in a wrapped line's width.
void SystemFontRenderer::breakLines(const std::vector<Glyph>& glyphs, double wrapWidth, std::vector<Line>& lines)
{
    // Call it only for i above the line's begin, as it reads the glyph before. Refusing a break
    // before a space keeps a whole run of spaces at the end of the line it follows.
    auto canBreakBefore = [&](size_t i) {
        char32_t before = glyphs[i - 1].character;
        char32_t here = glyphs[i].character;
        if (isSpace(here))
            return false;
        return isSpace(before) || isWide(before) || isWide(here);
    };
    auto widthOf = [&](size_t begin, size_t end, bool trimSpaces) {
        if (trimSpaces)
        {
            while (end > begin && isSpace(glyphs[end - 1].character))
                --end;
        }
        double width = 0.0;
        for (size_t i = begin; i < end; ++i)
            width += glyphs[i].advance;
        return width;
    };

    size_t paragraphBegin = 0;
    while (paragraphBegin < glyphs.size())
    {
        size_t paragraphEnd = paragraphBegin;
        while (paragraphEnd < glyphs.size() && !isParagraphSeparator(glyphs[paragraphEnd].character))
            ++paragraphEnd;

        size_t lineBegin = paragraphBegin;
        // Runs at least once, so an empty paragraph still gives a line: "a\n\nb" makes three.
        do
        {
            size_t lastBreak = 0;
            size_t breakAt = paragraphEnd;
            double pen = 0.0;
            for (size_t i = lineBegin; i < paragraphEnd; ++i)
            {
                if (i > lineBegin && canBreakBefore(i))
                    lastBreak = i;
                // The first glyph is taken whatever its width, so each line holds at least one and
                // the loop ends even when the wrap width is narrower than a character.
                if (!isSpace(glyphs[i].character) && i > lineBegin && pen + glyphs[i].advance > wrapWidth + kLayoutEpsilon)
                {
                    // With 10-pixel glyphs and a wrap width of 35, "ab cd" overflows at 'c' (30 +
                    // 10). The break noted before 'c' makes the first line "ab " with width 20.
                    // With no break noted, the line is cut at the glyph that overflowed.
                    breakAt = lastBreak > lineBegin ? lastBreak : i;
                    break;
                }
                pen += glyphs[i].advance;
            }
            Line line;
            line.begin = lineBegin;
            line.end = breakAt;
            // Trailing spaces are dropped only where the line was wrapped; the last line of a
            // paragraph counts them.
            line.width = widthOf(lineBegin, breakAt, breakAt < paragraphEnd);
            lines.push_back(line);
            lineBegin = breakAt;
        } while (lineBegin < paragraphEnd);

        paragraphBegin = paragraphEnd + 1; // past the separator; a final one adds no line
    }
}

// A line is as tall as the tallest face drawn in it, the primary face
// included, so that fallback glyphs are not cut.
void SystemFontRenderer::measureLines(const std::vector<Glyph>& glyphs, int primary, std::vector<Line>& lines)
{
    for (Line& line : lines)
    {
        double ascent = 0.0;
        double descent = 0.0;
        double gap = 0.0;
        auto addFace = [&](int index) {
            const FT_Size_Metrics& metrics = _faces[index].face->size->metrics;
            double faceAscent = fromFixed(metrics.ascender);
            // FreeType gives the descender as negative below the baseline, hence the sign.
            double faceDescent = -fromFixed(metrics.descender);
            ascent = std::max(ascent, faceAscent);
            descent = std::max(descent, faceDescent);
            // What the face's line spacing leaves beyond its ascent and descent: 21 with 15 and 4
            // gives 2. The three maxima are taken separately, so a mixed line can be taller than
            // any one of its faces.
            gap = std::max(gap, fromFixed(metrics.height) - faceAscent - faceDescent);
        };
        // Adding the primary face first gives a line without glyphs its height.
        addFace(primary);
        for (size_t i = line.begin; i < line.end; ++i)
        {
            if (glyphs[i].face >= 0 && glyphs[i].face != primary)
                addFace(glyphs[i].face);
        }
        line.ascent = ascent;
        line.height = ascent + descent + gap;
    }
}

bool SystemFontRenderer::layOut(const std::string& utf8Text, const Style& style, Layout& layout)
{
    if (utf8Text.empty())
        return false;
    if (style.fontSize <= 0)
    {
        log("SystemFontRenderer: font size %d for \"%s\" is not positive", style.fontSize, style.fontName.c_str());
        return false;
    }
    layout.primary = findPrimaryFace(style.fontName);
    // The primary face is loaded before sizing so that it is among the faces sized; fallbacks
    // loaded after this take the size in loadFace.
    if (layout.primary < 0 || !sizeFaces(style.fontSize))
        return false;

    shapeGlyphs(decodeUtf8(utf8Text), layout.primary, layout.glyphs);
    // Without a width the limit is too large to reach in practice, so lines end only at paragraph
    // separators.
    double wrapWidth = style.width > 0 ? style.width : 2147483647.0;
    breakLines(layout.glyphs, wrapWidth, layout.lines);
    measureLines(layout.glyphs, layout.primary, layout.lines);

    double width = 0.0;
    double height = 0.0;
    for (const Line& line : layout.lines)
    {
        width = std::max(width, line.width);
        height += line.height;
    }
    // Rounded up so that nothing is cut, less the epsilon so that a sum of 20.0000000001 stays 20
    // and does not become 21.
    layout.width = static_cast<int>(std::ceil(width - kLayoutEpsilon));
    layout.height = static_cast<int>(std::ceil(height - kLayoutEpsilon));
    // Text made only of separators has height but no width, and so counts as empty.
    return layout.width > 0 && layout.height > 0;
}

bool SystemFontRenderer::measure(const std::string& utf8Text, const Style& style, int& width, int& height)
{
    Layout layout;
    if (!layOut(utf8Text, style, layout))
        return false;
    width = layout.width;
    height = layout.height;
    return true;
}

bool SystemFontRenderer::layOutCharacters(const std::string& utf8Text, const Style& style,
                                          std::vector<CharacterLine>& lines)
{
    Layout layout;
    if (!layOut(utf8Text, style, layout))
        return false;
    // Decoded again because the layout does not keep the text, and its glyph count can be smaller
    // than the character count.
    const size_t characterCount = decodeUtf8(utf8Text).size();
    // The character a glyph index stands for; past the last glyph, the end.
    auto characterAt = [&](size_t glyph) {
        return glyph < layout.glyphs.size() ? layout.glyphs[glyph].source : characterCount;
    };

    std::vector<CharacterLine> result;
    result.reserve(layout.lines.size());
    double top = 0.0;
    for (const Line& line : layout.lines)
    {
        CharacterLine placed;
        placed.begin = characterAt(line.begin);
        // A line that ends at a separator ends at that character's index; a wrapped one ends where
        // the next begins, so that index has a boundary on both lines.
        placed.end = std::max(placed.begin, characterAt(line.end));
        placed.top = top;
        placed.height = line.height;
        placed.boundaryX.reserve(placed.end - placed.begin + 1);
        // Characters without a glyph of their own (the '\r' of "\r\n") take
        // no room.
        double pen = 0.0;
        size_t character = placed.begin;
        for (size_t i = line.begin; i < line.end; ++i)
        {
            // Adds a boundary for each character up to this glyph's, including those without a
            // glyph. The first line of "a\r\nb" covers characters 0 and 1 and gets x values 0, w,
            // w, where w is the advance of 'a'.
            while (character <= layout.glyphs[i].source && character <= placed.end)
            {
                placed.boundaryX.push_back(pen);
                ++character;
            }
            pen += layout.glyphs[i].advance;
        }
        // Adds what is left, at least the boundary at the line's end, so boundaryX has end - begin
        // + 1 entries even for an empty line.
        while (character <= placed.end)
        {
            placed.boundaryX.push_back(pen);
            ++character;
        }
        result.push_back(std::move(placed));
        top += line.height;
    }
    lines = std::move(result);
    return true;
}

bool SystemFontRenderer::render(const std::string& utf8Text, const Style& style, Bitmap& bitmap)
{
    Layout layout;
    if (!layOut(utf8Text, style, layout))
        return false;

    int boxWidth = style.width > 0 ? style.width : layout.width;
    int boxHeight = style.height > 0 ? style.height : layout.height;
    if (boxWidth > kMaxBitmapSide || boxHeight > kMaxBitmapSide)
    {
        log("SystemFontRenderer: text bitmap of %d x %d pixels is too large", boxWidth, boxHeight);
        return false;
    }
    Bitmap result;
    try
    {
        // Widened before multiplying, since the largest box needs about 17 billion bytes, far
        // beyond an int. Zero bytes are fully transparent pixels.
        result.pixels.assign(static_cast<size_t>(boxWidth) * static_cast<size_t>(boxHeight) * 4, 0);
    }
    catch (const std::bad_alloc&)
    {
        log("SystemFontRenderer: no memory for a text bitmap of %d x %d pixels", boxWidth, boxHeight);
        return false;
    }
    result.width = boxWidth;
    result.height = boxHeight;

    // The text block sits in the box by the vertical code, and each line in the
    // block by the horizontal one.
    int horizontal = style.align & 0x0F;
    // 0x12 means right (2) and top (1).
    int vertical = (style.align >> 4) & 0x0F;
    auto share = [](int code, double room) { return code == 2 ? room : code == 3 ? room / 2.0 : 0.0; };
    // Negative when the text is wider than the box: centred text then loses both sides and
    // right-aligned text its left, as drawGlyph clips.
    double blockLeft = share(horizontal, boxWidth - layout.width);
    // Codes other than 1 and 3 put the block at the bottom, whereas unlisted horizontal codes fall
    // to the left.
    double blockTop = vertical == 1 ? 0.0 : vertical == 3 ? (boxHeight - layout.height) / 2.0 : boxHeight - layout.height;

    double lineTop = blockTop;
    for (const Line& line : layout.lines)
    {
        // Centred in a box of 100, a block of 60 starts at 20, and a line of 40 in it starts at
        // 30.
        double pen = blockLeft + share(horizontal, layout.width - line.width);
        int baseline = roundToPixel(lineTop + line.ascent);
        for (size_t i = line.begin; i < line.end; ++i)
        {
            const Glyph& glyph = layout.glyphs[i];
            // The pen keeps its fraction and is rounded only for drawing, so rounding errors do
            // not add up along a line. Spaces and faceless glyphs just move it.
            if (glyph.face >= 0 && !isSpace(glyph.character))
                drawGlyph(glyph, roundToPixel(pen), baseline, style, result);
            pen += glyph.advance;
        }
        lineTop += line.height;
    }
    // Handed over only once complete, so the failures above leave the caller's bitmap as it was.
    bitmap = std::move(result);
    return true;
}

// Antialiasing is off: every pixel is either clear or the full fill colour.
void SystemFontRenderer::drawGlyph(const Glyph& glyph, int originX, int baseline, const Style& style, Bitmap& bitmap)
{
    FT_Face face = _faces[glyph.face].face;
    if (FT_Load_Glyph(face, glyph.glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return;
    // The glyph slot belongs to the face and is overwritten by its next load, so the pixels are
    // copied out before returning.
    const FT_Bitmap& source = face->glyph->bitmap;
    if (source.pixel_mode != FT_PIXEL_MODE_MONO && source.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;

    // Adding 127 rounds to the nearest value: red 200 at alpha 128 gives 25727 / 255 = 100. At
    // alpha 255 colours come out unchanged.
    const unsigned char premultiplied[4] = {
        static_cast<unsigned char>((style.red * style.alpha + 127) / 255),
        static_cast<unsigned char>((style.green * style.alpha + 127) / 255),
        static_cast<unsigned char>((style.blue * style.alpha + 127) / 255),
        style.alpha,
    };
    int left = originX + face->glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline while rows count downwards: baseline 20 with
    // bitmap_top 12 starts at row 8.
    int top = baseline - face->glyph->bitmap_top;
    int rows = static_cast<int>(source.rows);
    int columns = static_cast<int>(source.width);
    int rowBytes = std::abs(source.pitch);
    for (int row = 0; row < rows; ++row)
    {
        int y = top + row;
        if (y < 0 || y >= bitmap.height)
            continue;
        // With a negative pitch the rows are stored bottom first, so the top row of 10 is read
        // from stored row 9.
        const unsigned char* sourceRow =
            source.buffer + static_cast<ptrdiff_t>(source.pitch >= 0 ? row : rows - 1 - row) * rowBytes;
        for (int column = 0; column < columns; ++column)
        {
            int x = left + column;
            if (x < 0 || x >= bitmap.width)
                continue;
            // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: column 10
            // is bit 5 of byte 1. Grey bitmaps use a byte per pixel and are cut at half coverage.
            bool set = source.pixel_mode == FT_PIXEL_MODE_MONO ? (sourceRow[column >> 3] >> (7 - (column & 7))) & 1
                                                                : sourceRow[column] >= 128;
            // Pixels are replaced, not blended, so where glyphs overlap a translucent colour does
            // not build up.
            if (set)
                std::copy(premultiplied, premultiplied + 4,
                          &bitmap.pixels[(static_cast<size_t>(y) * bitmap.width + x) * 4]);
        }
    }
}

} // namespace kiln
