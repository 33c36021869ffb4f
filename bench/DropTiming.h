#pragma once

#include <vector>

class DesignerInProcess;

// The main thread's cost of one drop on the designer's board: the circuit's
// JSON and the store's flush (saveData), the board snapshot (setScreenShot
// and the submission of its drawing) and the thumbnail made from it (its
// drawing, the pixel read-back and the hand-over to the thumbnail writer,
// whose thread encodes the PNG and writes the file off the frame). The
// designer draws at 60 frames a second; a drop must not cost the main
// thread more than two frames, 33 ms. Under the software renderer the
// snapshot's drawing runs on the rasteriser's own threads, as a GPU's would;
// it is shown apart.
class DropTiming
{
public:
    static constexpr double kBudgetMs = 33.0;

    struct Figures
    {
        std::vector<double> json, save, snapshot, raster, thumbnail, total;
    };

    // Drops on the open circuit of the designer, which shows its board: each
    // moves one part, so every save has new text to write; a frame follows
    // each drop.
    static Figures measure(DesignerInProcess& designer, int drops);
    // The table of the figures under the title; whether the median drop is
    // within the budget (said in a last line naming the benchmark).
    static bool report(const char* benchmark, const char* title, const Figures& figures);
};
