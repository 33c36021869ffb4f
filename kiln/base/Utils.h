#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "math/Rect.h"

namespace kiln {

class Node;
class Sprite;

// The smallest power of two >= x (0 gives 0).
int klNextPOT(int x);

namespace utils {

// atof of at most the first 255 characters, keeping at most 7 decimals.
double atof(const char* text);
// Seconds since the epoch, with microseconds.
double gettime();
// Milliseconds since the epoch.
long long getTimeInMilliseconds();

// Captures the whole window into a PNG or JPEG file (by the name's extension)
// at the end of the current frame; the file is written on the task pool.
// afterCaptured(success, full path) runs on the main thread when the write is
// done. A call while an earlier one waits for its frame end gets false at once.
void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured,
                   const std::string& filename);
// The capture itself, run inside rendering by the capture command.
void onCaptureScreen(const std::function<void(bool, const std::string&)>& afterCaptured,
                     const std::string& filename);
// Every node that node->enumerateChildren reports for the name, in order; no
// references are taken.
std::vector<Node*> findChildren(const Node& node, const std::string& name);
// World-space bounds of the node and its visible descendants; zero when none
// has a size.
Rect getCascadeBoundingBox(Node* node);
// An autoreleased sprite of the image in the base64 text, with nearest
// filtering; null when the text does not decode to an image.
Sprite* createSpriteFromBase64(const char* base64String);

} // namespace utils
} // namespace kiln
