#pragma once

#include <cstdint>

#include "2d/Scene.h"

namespace kiln {

class Renderer;

// A scene that leads from the running scene to an incoming one. It takes
// over the exit of the old scene and the entry of the new one, so the
// director recognises it at a scene switch. While it runs, the event
// dispatcher is off: no event reaches any listener.
class TransitionScene : public Scene
{
public:
    // Chooses the direction of the flips.
    enum class Orientation
    {
        LEFT_OVER = 0,
        RIGHT_OVER = 1,
        UP_OVER = 0,
        DOWN_OVER = 1,
    };

    // The tag of the fades' colour layer: 0xFADEFADE as a signed int.
    static constexpr int FADE_TAG = -86050082;

    // Null when the scene is refused (see initWithDuration).
    static TransitionScene* create(float duration, Scene* scene);

    ~TransitionScene() override;

    // Refuses, with a log line, a null scene and the running scene itself:
    // neither can be switched to.
    bool initWithDuration(float duration, Scene* scene);

    // Resets both scenes and hands the incoming one to the director from a
    // later scheduler tick, never from inside the action that calls it.
    void finish();
    void hideOutShowIn();
    // Seconds.
    float getDuration() const { return _duration; }
    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

    // The base draws the incoming scene over the outgoing one.
    virtual void sceneOrder();

protected:
    TransitionScene() = default;

    void setNewScene(float dt);

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0.0f;
    bool _isInSceneOnTop = false;
    // Whether the transition replaced the running scene (rather than being
    // pushed over it), so its outgoing scene goes with it.
    bool _isSendCleanupToScene = false;
};

} // namespace kiln
