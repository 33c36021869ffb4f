// The director's statistics display: three character-map labels over an
// embedded glyph image, refreshed and visited by showStats.

#include <cstdio>
#include <new>

#include "2d/LabelAtlas.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/klFPSImages.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace kiln {

namespace {

// Names the glyph texture in the texture cache; createStatsLabel removes the entry under this key
// before a rebuild, so that the image is added afresh.
const char* const kFPSImageKey = "/kl_fps_images";
// Seconds between refreshes of the frame-rate text.
constexpr float kStatsInterval = 0.1f;
// Share of the newest time step in the smoothed one.
constexpr float kFPSFilter = 0.1f;
// The glyph cells of the image, in pixels, from this character on.
constexpr int kGlyphWidth = 12;
constexpr int kGlyphHeight = 32;
constexpr char kFirstGlyph = '.';

} // namespace

void Director::getFPSImageData(const unsigned char** datapointer, ssize_t* length)
{
    // Either output may be null to ask for the other alone; the bytes are embedded in the program,
    // so the caller must not free them.
    if (datapointer)
        *datapointer = kl_fps_images_png;
    if (length)
        *length = static_cast<ssize_t>(kl_fps_images_len);
}

void Director::showStats()
{
    if (_isStatusLabelUpdated)
    {
        createStatsLabel();
        _isStatusLabelUpdated = false;
    }

    // Counted even while the display is off, so after a longer hidden spell the first visible call
    // already passes kStatsInterval and refreshes the text at once.
    _accumDt += _deltaTime;

    if (!_displayStats || !_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel)
        return;

    // Nine tenths of the old step and one tenth of the new damp the jitter: after a smoothed 0.020
    // s, one frame of 0.030 s gives 0.003 + 0.018 = 0.021 s, about 47.6 frames per second instead
    // of 33.3.
    const float dt = _deltaTime * kFPSFilter + (1 - kFPSFilter) * _statsDeltaTime;
    _statsDeltaTime = dt;
    _frameRate = 1 / dt;

    char buffer[64];
    if (_accumDt > kStatsInterval)
    {
        snprintf(buffer, sizeof(buffer), "%.1f / %.3f", _frameRate, _secondsPerFrame);
        _FPSLabel->setString(buffer);
        _accumDt = 0;
    }

    const unsigned long batches = _renderer ? static_cast<unsigned long>(_renderer->getDrawnBatches()) : 0;
    const unsigned long vertices = _renderer ? static_cast<unsigned long>(_renderer->getDrawnVertices()) : 0;
    if (batches != _statsShownBatches)
    {
        snprintf(buffer, sizeof(buffer), "GL calls:%6lu", batches);
        _drawnBatchesLabel->setString(buffer);
        _statsShownBatches = batches;
    }
    if (vertices != _statsShownVertices)
    {
        snprintf(buffer, sizeof(buffer), "GL verts:%6lu", vertices);
        _drawnVerticesLabel->setString(buffer);
        _statsShownVertices = vertices;
    }

    _drawnVerticesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _drawnBatchesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _FPSLabel->visit(_renderer, Mat4::IDENTITY, 0);
}

void Director::createStatsLabel()
{
    std::string fpsText = "00.0";
    std::string batchesText = "000";
    std::string verticesText = "00000";

    // Texts are carried over only when all three labels exist; the _statsShown counts then stay
    // too, since they still describe those texts.
    if (_FPSLabel && _drawnBatchesLabel && _drawnVerticesLabel)
    {
        fpsText = _FPSLabel->getString();
        batchesText = _drawnBatchesLabel->getString();
        verticesText = _drawnVerticesLabel->getString();
    }
    else
    {
        // The fresh labels show zeros; any other count must reach them.
        _statsShownBatches = 0;
        _statsShownVertices = 0;
    }
    if (_FPSLabel || _drawnBatchesLabel || _drawnVerticesLabel)
    {
        KL_SAFE_RELEASE_NULL(_FPSLabel);
        KL_SAFE_RELEASE_NULL(_drawnBatchesLabel);
        KL_SAFE_RELEASE_NULL(_drawnVerticesLabel);
        if (_textureCache)
            _textureCache->removeTextureForKey(kFPSImageKey);
        FileUtils::getInstance()->purgeCachedEntries();
    }

    // addImage runs with RGBA4444 as the default alpha format, a setting shared with other
    // textures, so each way out below puts the saved format back.
    const Texture2D::PixelFormat savedFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);

    const unsigned char* data = nullptr;
    ssize_t dataLength = 0;
    getFPSImageData(&data, &dataLength);

    Texture2D* texture = nullptr;
    Image* image = new (std::nothrow) Image();
    if (image && image->initWithImageData(data, dataLength) && _textureCache)
        texture = _textureCache->addImage(image, kFPSImageKey);
    KL_SAFE_RELEASE(image);
    // The old labels are released by now, so after this failure showStats finds null pointers and
    // draws nothing.
    if (!texture)
    {
        log("Director: the statistics glyph image (%zd bytes) could not be made into a texture", dataLength);
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }

    // Undoes the content scale, so that glyphs keep their pixel size: at a factor of 2 the scale
    // is 0.5 and a 12 x 32 cell covers 6 x 16 points.
    const float scale = 1.0f / _contentScaleFactor;
    LabelAtlas** labels[] = {&_FPSLabel, &_drawnBatchesLabel, &_drawnVerticesLabel};
    const std::string* texts[] = {&fpsText, &batchesText, &verticesText};
    for (int i = 0; i < 3; ++i)
    {
        LabelAtlas* label = LabelAtlas::create();
        if (!label)
            continue;
        // The member keeps this reference until the next rebuild releases it.
        label->retain();
        label->setIgnoreContentScaleFactor(true);
        label->initWithString(*texts[i], texture, kGlyphWidth, kGlyphHeight, kFirstGlyph);
        label->setScale(scale);
        *labels[i] = label;
    }

    Texture2D::setDefaultAlphaPixelFormat(savedFormat);

    // The cast drops the fraction to keep the lines whole points apart: a factor of 1 gives 22, a
    // factor of 4 gives 5 from 5.5.
    const float spacing = static_cast<float>(static_cast<int>(22 / _contentScaleFactor));
    const Vec2 origin = getVisibleOrigin();
    if (_drawnVerticesLabel)
        _drawnVerticesLabel->setPosition(origin + Vec2(0, 2 * spacing));
    if (_drawnBatchesLabel)
        _drawnBatchesLabel->setPosition(origin + Vec2(0, spacing));
    if (_FPSLabel)
        _FPSLabel->setPosition(origin);
}

} // namespace kiln
