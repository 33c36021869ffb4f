#pragma once

#include <sys/time.h>

#include <string>

#include "base/Director.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"

#include "TolvarunScene.h"

namespace tolvarun {
namespace testing {

// The pixels of a circuit's thumbnail file that show track parts: their
// asphalt (dark, bluish grey) or their kerbs' red. Bare board shows none:
// its green, the scale's lighter and greenish greys and their ticks. -1
// when there is no readable picture.
inline int partPixels(const std::string& circuitId)
{
    kiln::Image image;
    const std::string path = kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + circuitId + ".png";
    if (!kiln::FileUtils::getInstance()->isFileExist(path) || !image.initWithImageFile(path) || !image.hasAlpha())
        return -1;
    int count = 0;
    const unsigned char* pixel = image.getData();
    for (int i = 0; i < image.getWidth() * image.getHeight(); ++i, pixel += 4)
    {
        const int r = pixel[0];
        const int g = pixel[1];
        const int b = pixel[2];
        const bool asphalt = r < 110 && g < 110 && b < 110 && b >= g && b >= r && b - r < 40;
        const bool kerb = r > 150 && g < 100 && b < 100;
        count += asphalt || kerb;
    }
    return count;
}

// Gives the scene a time of day that moves with the frames stepped (1/60 s
// each, as the harness steps them), so that what it times by the clock (the
// end of a wheel burst, a double tap) follows the driven time, not the real.
inline void driveClockByFrames(TolvarunScene& scene)
{
    timeval start = {};
    gettimeofday(&start, nullptr);
    const unsigned int firstFrame = kiln::Director::getInstance()->getTotalFrames();
    scene.setClock([start, firstFrame] {
        const long long frames = kiln::Director::getInstance()->getTotalFrames() - firstFrame;
        const long long micros = static_cast<long long>(start.tv_sec) * 1000000 + frames * 1000000 / 60;
        timeval now = {};
        now.tv_sec = static_cast<time_t>(micros / 1000000);
        now.tv_usec = static_cast<suseconds_t>(micros % 1000000);
        return now;
    });
}

// Fewer than this many is bare board; a picture showing parts has many more.
constexpr int kBareBoardPartPixels = 10;

} // namespace testing
} // namespace tolvarun
