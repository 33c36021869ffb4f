#pragma once

#include "2d/Layer.h"

namespace kiln {
class Sprite;
}

// The busy overlay shown while a request to the posting service runs: a
// spinner over a darkened screen. While it is on, every touch that begins is
// claimed and swallowed, so nothing beneath it can be reached. It is switched
// on and off with short fades; the flag changes at once, the fades take 0.2 s.
class LoadingLayer : public kiln::Layer
{
public:
    // Initialised and autoreleased; null when the layer cannot be initialised.
    static LoadingLayer* create();

    LoadingLayer() = default;
    ~LoadingLayer() override;

    bool init() override;

    // Blocks touches at once and fades the backdrop to half black and the
    // spinner in.
    void on();
    // Lets touches pass at once and fades both out.
    void off();
    // Leaves the parent at the next action step.
    void remove();

    bool isOn() const { return _on; }
    kiln::LayerColor* getBackdrop() const { return _backdrop; }
    kiln::Sprite* getSpinner() const { return _spinner; }

private:
    bool _on = false;
    kiln::LayerColor* _backdrop = nullptr;
    kiln::Sprite* _spinner = nullptr;
};
