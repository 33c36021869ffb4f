#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct _FcFontSet;

namespace kiln {

// Lays out and draws text in an installed system font into an RGBA bitmap:
// the font is found by family through fontconfig, glyphs come from FreeType,
// and characters the chosen face lacks are taken from whatever installed face
// fontconfig names for them. Loaded faces are kept for the renderer's life, so
// one renderer serves a whole sequence of calls cheaply. Main thread only;
// fontconfig is released at exit, so no renderer may outlive `main`.
class SystemFontRenderer
{
public:
    // What to draw and how. Sizes are in pixels.
    struct Style
    {
        // A family name or a font path; a path's last component without its
        // extension is taken as the family.
        std::string fontName;
        int fontSize = 0;
        // The bitmap's size; 0 makes that side take the text's own extent.
        // A positive width also wraps the text at it.
        int width = 0;
        int height = 0;
        // Low four bits: 1 left, 2 right, 3 centre; high four bits: 1 top,
        // 2 bottom, 3 centre.
        unsigned char align = 0x33;
        unsigned char red = 255;
        unsigned char green = 255;
        unsigned char blue = 255;
        unsigned char alpha = 255;
    };

    // Four bytes per pixel, RGBA with the colours premultiplied by alpha,
    // top row first.
    struct Bitmap
    {
        std::vector<unsigned char> pixels;
        int width = 0;
        int height = 0;
    };

    SystemFontRenderer();
    ~SystemFontRenderer();
    SystemFontRenderer(const SystemFontRenderer&) = delete;
    SystemFontRenderer& operator=(const SystemFontRenderer&) = delete;

    // The family that text in `fontName` is drawn with: the named family
    // (through the alias table), else "Arial"'s; empty when neither exists.
    std::string findFamily(const std::string& fontName);

    // The file of the installed face of that family in regular or bold
    // weight (fontconfig's nearest weight when the exact one is missing),
    // for text drawn through a TrueType label; empty when neither the
    // family nor "Arial"'s is installed.
    std::string findFontFile(const std::string& fontName, bool bold);

    // The text's extent in whole pixels, laid out as `render` lays it out.
    // False (outputs untouched) when no font is found or the text measures
    // empty.
    bool measure(const std::string& utf8Text, const Style& style, int& width, int& height);

    // One laid-out line of text, for placing a caret in it. Characters are
    // the text's code points, counted from 0; positions are in pixels from
    // the top left of left-aligned text.
    struct CharacterLine
    {
        // The characters [begin, end) on the line, its line break not included.
        size_t begin = 0;
        size_t end = 0;
        double top = 0.0;
        double height = 0.0;
        // The x of each boundary from before `begin` to after `end - 1`.
        std::vector<double> boundaryX;
    };

    // Where each character of the text lies when `render` draws it aligned
    // left (the style's alignment is not used). False (lines untouched) as
    // for `measure`.
    bool layOutCharacters(const std::string& utf8Text, const Style& style, std::vector<CharacterLine>& lines);

    // Draws the text into a bitmap of the style's box. False (bitmap
    // untouched) when no font is found, the text measures empty, or the box
    // cannot be allocated.
    bool render(const std::string& utf8Text, const Style& style, Bitmap& bitmap);

    // The family part of a font name: "fonts/Marker Felt.ttf" gives
    // "Marker Felt".
    static std::string familyFromFontName(const std::string& fontName);

private:
    struct Face
    {
        std::string file;
        int index = 0;
        FT_FaceRec_* face = nullptr;
        // Set for faces found by family name.
        std::string family;
        // The installed fonts ordered by closeness to this face, built the
        // first time a character is missing from it.
        _FcFontSet* fallbacks = nullptr;
        // Character -> index into `_faces` (-1: no installed face has it).
        std::unordered_map<char32_t, int> fallbackFaces;
    };
    struct Glyph;
    struct Line;
    struct Layout;

    int findPrimaryFace(const std::string& fontName);
    int matchFamily(const std::string& family);
    int faceForCharacter(char32_t character, int primary);
    int matchCharacter(char32_t character, int primary);
    int loadFace(const std::string& file, int index);
    bool sizeFaces(int pixelSize);
    bool layOut(const std::string& utf8Text, const Style& style, Layout& layout);
    void shapeGlyphs(const std::u32string& text, int primary, std::vector<Glyph>& glyphs);
    void breakLines(const std::vector<Glyph>& glyphs, double wrapWidth, std::vector<Line>& lines);
    void measureLines(const std::vector<Glyph>& glyphs, int primary, std::vector<Line>& lines);
    void drawGlyph(const Glyph& glyph, int originX, int baseline, const Style& style, Bitmap& bitmap);

    FT_LibraryRec_* _library = nullptr;
    std::vector<Face> _faces;
    // Family from the font name -> index into `_faces` (-1: none found).
    std::map<std::string, int> _familyFaces;
    // The size every face in `_faces` is set to; 0 before the first.
    int _pixelSize = 0;
};

} // namespace kiln
