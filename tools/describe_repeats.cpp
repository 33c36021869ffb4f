// Writes, beside each PNG image named on the command line, the files that
// let the engine draw it as one repeated tile and the edges around it
// (see kiln::TransparentCells). Run it again after the image changes:
//
//     build/tools/describe_repeats res/base_scale.png
//
// An image whose files no longer match it is drawn from its own texels, so
// a forgotten run costs speed, not correctness.
#include <cstdio>
#include <filesystem>
#include <string>

#include "2d/TransparentCells.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: describe_repeats IMAGE.png...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
    {
        // The engine reads relative names from its resource folder.
        const std::string path = std::filesystem::absolute(argv[i]).string();
        std::string reason;
        if (!kiln::TransparentCells::describeRepeats(path, &reason))
        {
            std::fprintf(stderr, "describe_repeats: %s\n", reason.c_str());
            return 1;
        }
        std::printf("describe_repeats: %s described\n", argv[i]);
    }
    return 0;
}
