#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiln {
namespace testing {

// A designer's stored circuits as a user with a long history has them: the
// preferences that list them, newest first, with each circuit's parts, and
// one thumbnail per circuit, a 640 x 480 PNG drawn from the designer's own
// art (the board's tiles and grid with the circuit's parts on it), so that
// reading one back costs what reading a real one costs.
//
// Circuit c's part i has the kind (i + c) mod 8, the rotation (i + c) x 90
// degrees, and stands on a grid of 20 columns 46 points apart and rows 70
// points apart from (560, 420), shifted by an offset of the circuit's own.
class StoredCircuits
{
public:
    struct Options
    {
        int circuits = 3;
        int partsPerCircuit = 50;
        // Pictures drawn; the other circuits' thumbnails are hard links to
        // them (the same bytes to read, without the disk they would take).
        int distinctPictures = 50;
        // The folder holding res/, the art the pictures are drawn from, and
        // the images of the eight part kinds below it, by kind.
        std::string resourceDirectory;
        std::vector<std::string> partImages;
    };

    static constexpr int kThumbnailWidth = 640;
    static constexpr int kThumbnailHeight = 480;

    // Circuit identifiers ("%Y%m%d%H%M%S"), newest first, a minute apart.
    static std::vector<std::string> circuitIds(int count);
    // The identifier of circuit `circuit`, as circuitIds gives it.
    static std::string circuitId(int circuit);
    // The parts of circuit `circuit` as the designer stores them.
    static std::string partsJson(int circuit, int parts);
    // The preferences' dictionary body (key and value elements): a later
    // start ("open", "Help"), the list of every circuit and each circuit's
    // parts; no circuit to open at start.
    static std::string preferences(const Options& options);
    // Writes <writablePath>screen/<id>.png for every circuit; false, with a
    // line on standard error, when the art cannot be read or a file cannot
    // be written.
    static bool writeThumbnails(const std::string& writablePath, const Options& options);
    // The picture of circuit `circuit`: RGBA rows, top first; empty when
    // the art cannot be read.
    static std::vector<uint8_t> drawThumbnail(int circuit, const Options& options);
    // Stores `circuits` circuits of `parts` parts each under their
    // identifiers through UserDefault, without flushing; "savelist" is left
    // alone.
    static void store(int circuits, int parts);
};

} // namespace testing
} // namespace kiln
