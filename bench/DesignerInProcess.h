#pragma once

#include <string>

namespace kiln {
class Director;
}
class TolvarunScene;

// The designer run inside the benchmark's own process, in a 1024 x 768
// window as the application delegate sets it up, on a scratch folder that
// holds both its preferences and its thumbnails. The benchmark steps the
// frames itself.
class DesignerInProcess
{
public:
    DesignerInProcess() = default;
    // Finishes the queued thumbnails, ends the director and removes the folder.
    ~DesignerInProcess();
    DesignerInProcess(const DesignerInProcess&) = delete;
    DesignerInProcess& operator=(const DesignerInProcess&) = delete;

    // A new scratch folder below /tmp, with its "screen" folder; the
    // preferences file there gets the dictionary body. Empty on failure.
    std::string makeFolder(const std::string& preferences);
    // Opens the window and runs the designer on the folder; false, with a
    // line on standard error, when there is no window or no scene.
    bool start(const char* windowTitle);

    TolvarunScene& designer() const { return *_designer; }
    kiln::Director* director() const { return _director; }
    const std::string& folder() const { return _folder; }

    // One frame of 1/60 s.
    void frame();
    // The state a user edits in: the list closed, the circuit open, the
    // menu settled at its bar.
    void showBoard();

private:
    std::string _folder;
    kiln::Director* _director = nullptr;
    TolvarunScene* _designer = nullptr;
};
