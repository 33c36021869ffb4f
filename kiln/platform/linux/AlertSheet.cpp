/*
 * Draws the front alert of the AlertQueue as a sheet hanging from the window's top edge, and
 * closes it on a click on its button, Enter or Escape. render drives it: when the queue's
 * revision, the window size or a scale has changed, build lays text, panel and button out into a
 * node tree of the sheet's own, which is then drawn under its own projection. Layout is in window
 * units from the top left; toPixels turns it into frame-buffer pixels from the bottom left. Mouse
 * input is tested against the button rectangle of the last build, so a click needs an alert that
 * has been laid out.
 */
#include "platform/linux/AlertSheet.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "2d/DrawNode.h"
#include "2d/Label.h"
#include "2d/Node.h"
#include "base/ConvertUTF.h"
#include "base/Director.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "platform/AlertQueue.h"
#include "platform/linux/SystemFontRenderer.h"
#include "renderer/Renderer.h"

namespace kiln {

namespace {

// Sizes in window units.
constexpr float kPanelWidth = 440.0f;
// In a window too narrow for this width plus the margins, the margins are given up before the
// panel gets any narrower.
constexpr float kMinimumPanelWidth = 200.0f;
// Kept free between the sheet and the window's sides and bottom.
constexpr float kWindowMargin = 12.0f;
constexpr float kPadding = 20.0f;
constexpr float kSignSize = 48.0f;
constexpr float kSignGap = 16.0f;
constexpr float kTextGap = 6.0f;
constexpr float kButtonGap = 18.0f;
constexpr float kButtonHeight = 28.0f;
constexpr float kButtonMinimumWidth = 80.0f;
constexpr float kButtonTextPadding = 18.0f;
constexpr float kCornerRadius = 8.0f;
constexpr float kButtonCornerRadius = 5.0f;
constexpr float kMessageFontSize = 15.0f;
constexpr float kTitleFontSize = 13.0f;
constexpr float kButtonFontSize = 14.0f;
constexpr int kShadowLayers = 6;
constexpr float kShadowStep = 1.5f;
constexpr float kShadowOffset = 2.0f;

// Even in a tall window the texts stop here, as a desktop alert's do.
constexpr int kMaxMessageLines = 8;
constexpr int kMaxTitleLines = 12;
// Far more than the lines above can show; a longer text is cut first, so
// that laying it out never walks megabytes.
constexpr size_t kMaxTextBytes = 4096;

// Straight pieces per quarter circle, so a rounded corner adds nine points to the outline.
constexpr int kCornerSteps = 8;

// "Arial" is the engine's default system font; on this desktop it is drawn
// with Liberation Sans.
const char* const kSystemFontName = "Arial";
const char* const kEllipsis = "\xE2\x80\xA6";
// displayableText relies on this being three bytes long.
const char* const kReplacementCharacter = "\xEF\xBF\xBD";

// Colours are premultiplied by alpha, as the draw nodes blend them.
const Color4F kDimColour(0.0f, 0.0f, 0.0f, 0.22f);
// The shadow layers overlap, so this small alpha adds up: under all six the cover is 1 - 0.965^6,
// about 0.19.
const Color4F kShadowColour(0.0f, 0.0f, 0.0f, 0.035f);
const Color4F kBorderColour(0.58f, 0.58f, 0.6f, 1.0f);
const Color4F kPanelColour(0.95f, 0.95f, 0.95f, 1.0f);
const Color4F kSignColour(0.98f, 0.76f, 0.1f, 1.0f);
const Color4F kSignEdgeColour(0.78f, 0.55f, 0.0f, 1.0f);
const Color4F kSignMarkColour(0.13f, 0.13f, 0.13f, 1.0f);
const Color4F kButtonColour(0.2f, 0.47f, 0.86f, 1.0f);
const Color4F kButtonPressedColour(0.12f, 0.34f, 0.68f, 1.0f);
const Color4F kButtonEdgeColour(0.1f, 0.3f, 0.62f, 1.0f);
const Color4B kMessageTextColour(26, 26, 26, 255);
const Color4B kTitleTextColour(72, 72, 72, 255);
const Color4B kButtonTextColour(255, 255, 255, 255);

using WidthOf = std::function<float(const std::string&)>;

// The cast matters where char is signed. In well-formed UTF-8 a character starts at each byte that
// is not one of these.
bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Text a label can take: well-formed UTF-8 (each malformed byte becomes the
// replacement character), tabs as spaces, "\r\n" and "\r" as "\n", no other
// control characters, and at most kMaxTextBytes bytes, cut between two
// characters; `cut` tells whether anything was left out for length.
std::string displayableText(const std::string& text, bool& cut)
{
    std::string result;
    cut = false;
    const auto* p = reinterpret_cast<const UTF8*>(text.data());
    const UTF8* end = p + text.size();
    while (p < end)
    {
        const char* piece = kReplacementCharacter;
        // These defaults are the malformed case: one byte of input is consumed and three bytes of
        // replacement are written, so the result can be longer than the text.
        size_t pieceLength = 3;
        size_t length = 1;
        if (isLegalUTF8Sequence(p, end))
        {
            length = getNumBytesForUTF8(*p);
            piece = reinterpret_cast<const char*>(p);
            pieceLength = length;
            if (length == 1 && *p < 0x20)
            {
                // A "\r" followed by "\n" yields nothing and leaves the break to the "\n";
                // otherwise "\r\n" would count as two lines.
                const bool lineBreak = *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'));
                piece = lineBreak ? "\n" : *p == '\t' ? " " : "";
                pieceLength = *piece ? 1 : 0;
            }
        }
        // Tested before appending, so a character goes in whole or not at all: with 4094 bytes
        // held, a three-byte character ends the text there.
        if (result.size() + pieceLength > kMaxTextBytes)
        {
            cut = true;
            break;
        }
        result.append(piece, pieceLength);
        p += length;
    }
    return result;
}

// The byte length of the longest prefix of `text` (whole characters) that,
// followed by `suffix`, is at most `width` wide; with `atLeastOne` the first
// character counts even when it is too wide, so that breaking always goes on.
// The search grows the prefix by doubling before halving, so a long text
// costs a few measurements of about a line's length each.
size_t fittingPrefix(const std::string& text, const std::string& suffix, float width, bool atLeastOne,
                     const WidthOf& widthOf)
{
    // Byte offsets just past each character, so that the search counts characters and never splits
    // one: a one-byte character followed by a two-byte one gives 1 and 3.
    std::vector<size_t> ends;
    for (size_t i = 1; i <= text.size(); ++i)
    {
        if (i == text.size() || !isContinuationByte(text[i]))
            ends.push_back(i);
    }
    auto fits = [&](size_t count) { return widthOf(text.substr(0, ends[count - 1]) + suffix) <= width; };
    const size_t count = ends.size();
    // `good` characters fit and `bad` do not (count + 1 never does).
    size_t good = 0;
    size_t bad = count + 1;
    // With 20 characters of which 11 fit, the probes 1, 2, 4 and 8 pass and 16 fails; halving then
    // tries 12, 10 and 11 and settles on 11. This takes the width as growing with the prefix.
    for (size_t probe = 1; probe <= count;)
    {
        if (!fits(probe))
        {
            bad = probe;
            break;
        }
        good = probe;
        // Without this exit a text that fits whole would be probed at its full length forever, as
        // the next probe is capped at count.
        if (probe == count)
            break;
        probe = std::min(count, probe * 2);
    }
    while (bad - good > 1)
    {
        const size_t middle = good + (bad - good) / 2;
        if (fits(middle))
            good = middle;
        else
            bad = middle;
    }
    // An empty text still gives 0 here, whatever atLeastOne says.
    if (good == 0)
        good = atLeastOne && !ends.empty() ? 1 : 0;
    return good == 0 ? 0 : ends[good - 1];
}

void trimTrailingSpaces(std::string& text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
}

// Breaks one paragraph (no "\n" in it) into lines at spaces, and a word wider
// than a line between characters; stops once `lines` holds `lineLimit`.
void breakParagraph(const std::string& paragraph, float width, size_t lineLimit, const WidthOf& widthOf,
                    std::vector<std::string>& lines)
{
    std::string line;
    size_t position = 0;
    while (position < paragraph.size() && lines.size() < lineLimit)
    {
        // Spaces are skipped and words rejoined with a single one, so runs of spaces and
        // indentation collapse: "a  b" becomes "a b".
        if (paragraph[position] == ' ')
        {
            ++position;
            continue;
        }
        size_t wordEnd = paragraph.find(' ', position);
        if (wordEnd == std::string::npos)
            wordEnd = paragraph.size();
        std::string word = paragraph.substr(position, wordEnd - position);
        position = wordEnd;

        const std::string candidate = line.empty() ? word : line + " " + word;
        if (widthOf(candidate) <= width)
        {
            line = candidate;
            continue;
        }
        // The finished line goes out first, so that an overlong word starts on a line of its own
        // instead of filling up the current one.
        if (!line.empty())
        {
            lines.push_back(line);
            line.clear();
        }
        // Each pass removes at least one character, because fittingPrefix is asked for at least
        // one; a width smaller than any glyph therefore cannot stall the loop.
        while (lines.size() < lineLimit && widthOf(word) > width)
        {
            const size_t cut = fittingPrefix(word, std::string(), width, true, widthOf);
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        // The rest of a broken word stays open as the current line, and the next word may still
        // join it.
        line = word;
    }
    // The line is added even when empty, which keeps blank lines: "a\n\nb" comes out as three
    // lines. It also means that a call with room left always adds something.
    if (lines.size() < lineLimit)
        lines.push_back(line);
}

// `text` broken into lines of at most `width`; past `maxLines` lines, or
// when the text was cut before, the last line ends in an ellipsis.
std::vector<std::string> fitLines(const std::string& text, bool cut, float width, int maxLines,
                                  const WidthOf& widthOf)
{
    const size_t lineLimit = static_cast<size_t>(std::max(1, maxLines));
    std::vector<std::string> lines;
    // One line more than fits tells that the text goes on.
    for (size_t position = 0; lines.size() <= lineLimit;)
    {
        size_t end = text.find('\n', position);
        if (end == std::string::npos)
            end = text.size();
        // The limit is one above what may be shown; reaching it is how the overflow is noticed
        // below without laying out the rest of the text.
        breakParagraph(text.substr(position, end - position), width, lineLimit + 1, widthOf, lines);
        if (end == text.size())
            break;
        position = end + 1;
    }
    bool overflows = cut;
    if (lines.size() > lineLimit)
    {
        lines.resize(lineLimit);
        overflows = true;
    }
    if (overflows)
    {
        // There is always a last line here, since the first paragraph adds one even for an empty
        // text.
        std::string& last = lines.back();
        trimTrailingSpaces(last);
        if (widthOf(last + kEllipsis) > width)
        {
            // Room is made for the ellipsis only when it does not fit as it is. No minimum is
            // asked for, so in a very narrow line the ellipsis may be all that remains.
            last.erase(fittingPrefix(last, kEllipsis, width, false, widthOf));
            trimTrailingSpaces(last);
        }
        last += kEllipsis;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

int linesThatFit(float room, float lineHeight, int cap)
{
    // The negated comparisons send a NaN this way too. One line is the least returned, even when
    // the room is negative; otherwise 50 units of room at 18 a line give 2.
    if (!(lineHeight > 0.0f) || !(room >= lineHeight))
        return 1;
    return std::min(cap, static_cast<int>(std::floor(room / lineHeight)));
}

// A filled rectangle (pixels, origin bottom left) with rounded bottom
// corners, and rounded top ones when asked; convex, so one fan fills it.
void fillRoundedRect(DrawNode* node, const Rect& rect, float radius, bool roundTop, const Color4F& colour)
{
    // Half the shorter side is the most a corner can take before neighbouring arcs cross and the
    // outline stops being convex.
    radius = std::max(0.0f, std::min(radius, std::min(rect.size.width, rect.size.height) / 2.0f));
    const float left = rect.getMinX();
    const float right = rect.getMaxX();
    const float bottom = rect.getMinY();
    const float top = rect.getMaxY();
    const float quarter = static_cast<float>(M_PI) / 2.0f;
    std::vector<Vec2> outline;
    // Adds a quarter circle counter-clockwise from startAngle, where angle 0 points right. The
    // corners have to be added in the same sense for the points to form one outline.
    auto corner = [&](float centreX, float centreY, float startAngle) {
        for (int i = 0; i <= kCornerSteps; ++i)
        {
            const float angle = startAngle + quarter * static_cast<float>(i) / kCornerSteps;
            outline.emplace_back(centreX + radius * std::cos(angle), centreY + radius * std::sin(angle));
        }
    };
    // Counter-clockwise from the bottom left.
    corner(left + radius, bottom + radius, 2.0f * quarter);
    corner(right - radius, bottom + radius, 3.0f * quarter);
    if (roundTop)
    {
        corner(right - radius, top - radius, 0.0f);
        corner(left + radius, top - radius, quarter);
    }
    else
    {
        // Square corners need one point each, right before left to keep the counter-clockwise
        // order.
        outline.emplace_back(right, top);
        outline.emplace_back(left, top);
    }
    node->drawSolidPoly(outline.data(), static_cast<unsigned int>(outline.size()), colour);
}

Rect expanded(const Rect& rect, float by)
{
    return Rect(rect.origin.x - by, rect.origin.y - by, rect.size.width + 2.0f * by, rect.size.height + 2.0f * by);
}

// A triangle whose corners are rounded with `radius`: its edges drawn as
// segments with round ends.
void fillRoundedTriangle(DrawNode* node, const Vec2& a, const Vec2& b, const Vec2& c, float radius,
                         const Color4F& colour)
{
    // The segments reach `radius` beyond the edges, so the shape is larger than the triangle given
    // by that much on every side.
    node->drawTriangle(a, b, c, colour);
    node->drawSegment(a, b, radius, colour);
    node->drawSegment(b, c, radius, colour);
    node->drawSegment(c, a, radius, colour);
}

} // namespace

AlertSheet::AlertSheet()
    : _root(nullptr)
    , _buttonNode(nullptr)
    , _buttonDrawnPressed(false)
    , _builtRevision(0)
    , _pixelsPerUnit(1.0f)
    , _contentScaleFactor(1.0f)
    , _pressedOnButton(false)
    , _fontsFound(false)
{
}

AlertSheet::~AlertSheet()
{
    clear();
}

// Asks the queue, not the node tree, so an alert counts as showing from the moment it is queued,
// before the first render lays it out.
bool AlertSheet::isShowing() const
{
    return !AlertQueue::getInstance()->empty();
}

// build calls this before each layout as well, so the shown texts and the press on the button are
// left alone: a button held down during a resize must stay held.
void AlertSheet::clear()
{
    if (_root)
    {
        // The root has no parent to pass these on, so they are called by hand, as the counterparts
        // of the enter calls in build. The release gives back the reference build took.
        _root->onExitTransitionDidStart();
        _root->onExit();
        _root->cleanup();
        _root->release();
        _root = nullptr;
    }
    // The button node belongs to the tree just released, and this plain pointer must not outlive
    // it.
    _buttonNode = nullptr;
    _builtRevision = 0;
    _panelRect = Rect::ZERO;
    _buttonRect = Rect::ZERO;
    _messageLines.clear();
    _titleLines.clear();
}

// Rendering

void AlertSheet::render(Renderer* renderer, const Size& windowSize, float pixelsPerUnit)
{
    AlertQueue* queue = AlertQueue::getInstance();
    const AlertQueue::Alert* alert = queue->front();
    if (!alert)
    {
        clear();
        return;
    }
    Director* director = Director::getInstance();
    const float contentScaleFactor = director->getContentScaleFactor();
    // Nothing can be laid out with these values. The comparisons are negated so that a NaN is
    // turned away as well; a tree from an earlier frame stays for when usable values return.
    if (!renderer || !(windowSize.width >= 1.0f) || !(windowSize.height >= 1.0f) || !(pixelsPerUnit > 0.0f) ||
        !(contentScaleFactor > 0.0f))
        return;

    // A missing root counts as out of date too, so a build that failed is tried again on the next
    // frame.
    if (!_root || queue->revision() != _builtRevision || !windowSize.equals(_windowSize) ||
        pixelsPerUnit != _pixelsPerUnit || contentScaleFactor != _contentScaleFactor)
    {
        // A press on "OK" belongs to the alert it was made on.
        if (alert->message != _shownMessage || alert->title != _shownTitle)
            _pressedOnButton = false;
        _shownMessage = alert->message;
        _shownTitle = alert->title;
        _windowSize = windowSize;
        _pixelsPerUnit = pixelsPerUnit;
        _contentScaleFactor = contentScaleFactor;
        build(_shownMessage, _shownTitle);
        if (!_root)
            return;
        // Set only after build, whose call to clear resets it to 0.
        _builtRevision = queue->revision();
    }
    // A change in how the button looks needs no new layout; only its own node is redrawn.
    if (buttonLooksPressed() != _buttonDrawnPressed)
        drawButton();

    // The viewport and the scissor test are put back at the end, so the code that draws next finds
    // them as they were. The scissor test has to go off before the depth clear, which it would
    // otherwise confine to its box.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
    const float width = std::round(windowSize.width * pixelsPerUnit);
    const float height = std::round(windowSize.height * pixelsPerUnit);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    // Whatever depth the scene left must not hide any of the sheet.
    glClear(GL_DEPTH_BUFFER_BIT);

    Mat4 projection;
    // One unit of this projection is one frame-buffer pixel, which is why the nodes are placed at
    // the whole numbers toPixels returns.
    Mat4::createOrthographicOffCenter(0.0f, width, 0.0f, height, -1024.0f, 1024.0f, &projection);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _root->visit(renderer, Mat4::IDENTITY, 0);
    // The renderer runs before the matrices and the viewport are restored, so that whatever the
    // visit has queued is drawn with the sheet's own.
    renderer->render();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The search runs once per sheet, and an empty result is kept as well: createLabel then falls back
// on the system font.
void AlertSheet::findFonts()
{
    if (_fontsFound)
        return;
    SystemFontRenderer fonts;
    _regularFontFile = fonts.findFontFile(kSystemFontName, false);
    _boldFontFile = fonts.findFontFile(kSystemFontName, true);
    _fontsFound = true;
}

Label* AlertSheet::createLabel(bool bold, float fontSizeInUnits)
{
    // Label sizes are in points, which the font atlas draws at the content
    // scale in pixels; scaling the label by the same factor back makes one
    // glyph pixel one frame-buffer pixel.
    const float points = fontSizeInUnits * _pixelsPerUnit / _contentScaleFactor;
    const std::string& file = bold ? _boldFontFile : _regularFontFile;
    Label* label = file.empty() ? nullptr : Label::createWithTTF("", file, points);
    if (!label)
        label = Label::createWithSystemFont("", kSystemFontName, points);
    if (label)
    {
        label->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
        label->setScale(_contentScaleFactor);
    }
    // May be null when neither kind of label could be made; build then leaves that text out.
    return label;
}

// The content size does not include the label's scale, so it is multiplied in here: 120 at a
// content scale of 2 and 1.5 pixels per unit is 160 units. The label is left holding the measured
// text.
float AlertSheet::measureWidth(Label* label, const std::string& text) const
{
    label->setString(text);
    return label->getContentSize().width * _contentScaleFactor / _pixelsPerUnit;
}

float AlertSheet::lineHeight(Label* label) const
{
    // A capital and a descender, so that the height is that of a full line. This too replaces the
    // label's text, so it has to come before setText.
    label->setString("Ag");
    return label->getContentSize().height * _contentScaleFactor / _pixelsPerUnit;
}

std::vector<std::string> AlertSheet::setText(Label* label, const std::string& text, float width, int maxLines) const
{
    bool cut = false;
    const std::string displayable = displayableText(text, cut);
    auto widthOf = [this, label](const std::string& piece) { return measureWidth(label, piece); };
    std::vector<std::string> lines = fitLines(displayable, cut, width, maxLines, widthOf);
    // Has to come last, because the measuring above goes through this same label. The breaks are
    // already in the text, so the label need not wrap it.
    label->setString(joinLines(lines));
    return lines;
}

void AlertSheet::build(const std::string& message, const std::string& title)
{
    clear();
    findFonts();

    const float windowWidth = _windowSize.width;
    // A window 300 wide gives a panel of 276, one of 210 gives 200 instead of 186, and one of 150
    // gives 150.
    float panelWidth = std::min(kPanelWidth, windowWidth - 2.0f * kWindowMargin);
    if (panelWidth < kMinimumPanelWidth)
        panelWidth = std::min(kMinimumPanelWidth, windowWidth);
    panelWidth = std::floor(panelWidth);
    const float textLeft = kPadding + kSignSize + kSignGap;
    // The full panel leaves 440 - 84 - 20 = 336 for the texts. In a tiny window the difference can
    // be negative, and 1 still lets the line breaking work.
    const float textWidth = std::max(1.0f, panelWidth - textLeft - kPadding);

    _root = Node::create();
    if (!_root)
        return;
    // The sheet holds its own reference, as no parent keeps the root alive between frames; clear
    // releases it.
    _root->retain();
    _root->onEnter();
    _root->onEnterTransitionDidFinish();

    Label* messageLabel = message.empty() ? nullptr : createLabel(true, kMessageFontSize);
    Label* titleLabel = title.empty() ? nullptr : createLabel(false, kTitleFontSize);

    // The texts get what the window leaves once the sheet's fixed parts are
    // in; each keeps at least one line.
    float room = _windowSize.height - kWindowMargin - (2.0f * kPadding + kButtonGap + kButtonHeight);
    float textHeight = 0.0f;
    if (messageLabel)
    {
        // The title's gap and first line are set aside so that a long message cannot use them up.
        // A window 480 high leaves 480 - 12 - 86 = 382 for both texts.
        const float reserved = titleLabel ? kTextGap + lineHeight(titleLabel) : 0.0f;
        const int maxLines = linesThatFit(room - reserved, lineHeight(messageLabel), kMaxMessageLines);
        _messageLines = setText(messageLabel, message, textWidth, maxLines);
        textHeight = messageLabel->getContentSize().height * _contentScaleFactor / _pixelsPerUnit;
        // Only the height really used is taken off, so a short message leaves the rest to the
        // title.
        room -= textHeight;
    }
    float titleTop = kPadding;
    if (titleLabel)
    {
        if (messageLabel)
        {
            room -= kTextGap;
            textHeight += kTextGap;
        }
        // textHeight already includes the gap at this point, so the title starts below it; without
        // a message it starts at the padding.
        titleTop += textHeight;
        const int maxLines = linesThatFit(room, lineHeight(titleLabel), kMaxTitleLines);
        _titleLines = setText(titleLabel, title, textWidth, maxLines);
        textHeight += titleLabel->getContentSize().height * _contentScaleFactor / _pixelsPerUnit;
    }

    // A short text still gets a body as tall as the warning sign, which makes the smallest panel
    // 20 + 48 + 18 + 28 + 20 = 134 high.
    const float bodyHeight = std::max(kSignSize, textHeight);
    const float panelHeight = std::ceil(kPadding + bodyHeight + kButtonGap + kButtonHeight + kPadding);
    const float panelLeft = std::floor((windowWidth - panelWidth) / 2.0f);
    _panelRect = Rect(panelLeft, 0.0f, panelWidth, panelHeight);

    Label* buttonLabel = createLabel(true, kButtonFontSize);
    // Measuring also leaves "OK" in the label, which is how the button gets its text; nothing sets
    // it later.
    const float buttonTextWidth = buttonLabel ? measureWidth(buttonLabel, "OK") : 0.0f;
    const float buttonWidth = std::max(kButtonMinimumWidth, std::ceil(buttonTextWidth + 2.0f * kButtonTextPadding));
    _buttonRect = Rect(panelLeft + panelWidth - kPadding - buttonWidth, panelHeight - kPadding - kButtonHeight,
                       buttonWidth, kButtonHeight);

    // The order in which children are added is the order they are stacked in: panel, texts,
    // button, and the button's label on top.
    DrawNode* panel = DrawNode::create();
    if (panel)
    {
        drawPanel(panel);
        _root->addChild(panel);
    }
    if (messageLabel)
    {
        messageLabel->setTextColor(kMessageTextColour);
        placeLabel(messageLabel, panelLeft + textLeft, kPadding);
    }
    if (titleLabel)
    {
        titleLabel->setTextColor(kTitleTextColour);
        placeLabel(titleLabel, panelLeft + textLeft, titleTop);
    }
    // The button has a node of its own so that drawButton can wipe and refill it without touching
    // the panel.
    _buttonNode = DrawNode::create();
    if (_buttonNode)
    {
        _root->addChild(_buttonNode);
        drawButton();
    }
    if (buttonLabel)
    {
        buttonLabel->setTextColor(kButtonTextColour);
        // createLabel anchors at the top left; the button's text is centred on a point instead.
        buttonLabel->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        buttonLabel->setPosition(toPixels(_buttonRect.getMidX(), _buttonRect.getMidY()));
        _root->addChild(buttonLabel);
    }
}

void AlertSheet::placeLabel(Label* label, float x, float top) const
{
    label->setPosition(toPixels(x, top));
    _root->addChild(label);
}

void AlertSheet::drawPanel(DrawNode* node) const
{
    const float unit = _pixelsPerUnit;
    // The top of the window is y = 0 in units, so this is the top right corner in pixels, and the
    // dimming covers the whole window.
    const Vec2 windowTopRight = toPixels(_windowSize.width, 0.0f);
    node->drawSolidRect(Vec2::ZERO, windowTopRight, kDimColour);

    const Rect panel = toPixels(_panelRect);
    // From the widest layer (9 units) to the narrowest (1.5), all overlapping near the panel, so
    // the shadow fades outwards.
    for (int layer = kShadowLayers; layer >= 1; --layer)
    {
        const float spread = layer * kShadowStep * unit;
        Rect shadow = expanded(panel, spread);
        // Pixels count upwards, so subtracting moves the shadow down.
        shadow.origin.y -= kShadowOffset * unit;
        fillRoundedRect(node, shadow, kCornerRadius * unit + spread, false, kShadowColour);
    }
    // The border is a larger shape under the panel, leaving a rim one unit wide. The radius grows
    // by the same unit to keep the rim even round the corners. Along the top the rim lies outside
    // the window.
    fillRoundedRect(node, expanded(panel, unit), (kCornerRadius + 1.0f) * unit, false, kBorderColour);
    fillRoundedRect(node, panel, kCornerRadius * unit, false, kPanelColour);

    drawWarningSign(node, toPixels(Rect(_panelRect.getMinX() + kPadding, kPadding, kSignSize, kSignSize)));
}

void AlertSheet::drawWarningSign(DrawNode* node, const Rect& box) const
{
    const float size = box.size.width;
    // The corners are pulled in by the rounding, since drawing the edges grows the triangle by as
    // much again. All measures are fractions of the box, so the sign scales with it.
    const float rounding = size * 0.08f;
    const float edge = std::max(1.0f, size * 0.03f);
    const float height = size * 0.88f;
    const float bottom = box.getMinY() + (size - height) / 2.0f;
    const Vec2 apex(box.getMidX(), bottom + height - rounding);
    const Vec2 left(box.getMinX() + rounding, bottom + rounding);
    const Vec2 right(box.getMaxX() - rounding, bottom + rounding);
    // The darker, larger triangle goes first and shows as an outline `edge` pixels wide, never
    // less than one.
    fillRoundedTriangle(node, apex, left, right, rounding + edge, kSignEdgeColour);
    fillRoundedTriangle(node, apex, left, right, rounding, kSignColour);

    // The exclamation mark, a bar over a dot, on whole pixels so that it
    // comes out symmetric without antialiasing.
    const float middle = std::round(box.getMidX());
    // Rounding half the width keeps both sides equal: a 48-pixel sign gets 2, so a bar 4 wide and
    // a dot of radius 3.
    const float halfWidth = std::max(1.0f, std::round(size * 0.045f));
    node->drawSolidRect(Vec2(middle - halfWidth, std::round(bottom + height * 0.36f)),
                        Vec2(middle + halfWidth, std::round(bottom + height * 0.68f)), kSignMarkColour);
    node->drawSolidCircle(Vec2(middle, std::round(bottom + height * 0.22f)), halfWidth * 1.5f, 0.0f, 24,
                          kSignMarkColour);
}

void AlertSheet::drawButton()
{
    if (!_buttonNode)
        return;
    // Recorded for render, which compares it with the current look to tell whether to draw again.
    _buttonDrawnPressed = buttonLooksPressed();
    // A draw node keeps its shapes, so without this each redraw would pile up on the one before.
    _buttonNode->clear();
    const float unit = _pixelsPerUnit;
    const Rect button = toPixels(_buttonRect);
    fillRoundedRect(_buttonNode, expanded(button, unit), (kButtonCornerRadius + 1.0f) * unit, true, kButtonEdgeColour);
    fillRoundedRect(_buttonNode, button, kButtonCornerRadius * unit, true,
                    _buttonDrawnPressed ? kButtonPressedColour : kButtonColour);
}

Vec2 AlertSheet::toPixels(float x, float y) const
{
    // y is flipped here: at 2 pixels per unit in a window 600 high, y = 20 becomes (600 - 20) * 2
    // = 1160.
    return Vec2(std::round(x * _pixelsPerUnit), std::round((_windowSize.height - y) * _pixelsPerUnit));
}

Rect AlertSheet::toPixels(const Rect& rect) const
{
    // Both corners are rounded, not the size, so shapes that share an edge in units share it in
    // pixels. At 1.25 pixels per unit, x = 2 with width 2 runs from 3 to 5. The bottom edge is the
    // larger y in units.
    const Vec2 bottomLeft = toPixels(rect.getMinX(), rect.getMaxY());
    const Vec2 topRight = toPixels(rect.getMaxX(), rect.getMinY());
    return Rect(bottomLeft.x, bottomLeft.y, topRight.x - bottomLeft.x, topRight.y - bottomLeft.y);
}

// Input

void AlertSheet::setCursor(const Vec2& cursor)
{
    // In window units from the top left, like the button rectangle it is tested against.
    _cursor = cursor;
}

bool AlertSheet::buttonLooksPressed() const
{
    // Dragging off the button while holding shows it released, and dragging back shows it pressed
    // again, without ending the press.
    return _pressedOnButton && _buttonRect.containsPoint(_cursor);
}

void AlertSheet::mouseButton(int glfwButton, bool pressed)
{
    if (glfwButton != GLFW_MOUSE_BUTTON_LEFT || !isShowing())
        return;
    // The width is tested because the rectangle is zero until a layout exists, and a cursor in the
    // window's corner must not count as on it.
    const bool onButton = _buttonRect.size.width > 0.0f && _buttonRect.containsPoint(_cursor);
    if (pressed)
    {
        // A press elsewhere stores false, so sliding onto the button before letting go does not
        // click it.
        _pressedOnButton = onButton;
        return;
    }
    const bool clicked = _pressedOnButton && onButton;
    _pressedOnButton = false;
    if (clicked)
        closeFront();
}

// Unlike a click this needs no button rectangle, so it closes the front alert even when that one
// has not been drawn yet.
void AlertSheet::keyPressed(int glfwKey)
{
    if (!isShowing())
        return;
    if (glfwKey == GLFW_KEY_ENTER || glfwKey == GLFW_KEY_KP_ENTER || glfwKey == GLFW_KEY_ESCAPE)
        closeFront();
}

void AlertSheet::closeFront()
{
    // render drops a press only when the texts differ, so without this it could carry over to a
    // next alert with the same words.
    _pressedOnButton = false;
    // The next alert has no button to click until it is drawn.
    _panelRect = Rect::ZERO;
    _buttonRect = Rect::ZERO;
    // The nodes are left as they are; render clears them when it finds the queue empty.
    AlertQueue::getInstance()->dismissFront();
}

} // namespace kiln
