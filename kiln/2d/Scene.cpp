#include "2d/Scene.h"

#include <cstdio>
#include <new>

#include "base/Director.h"

namespace kiln {

Scene::Scene()
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scene* Scene::create()
{
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

Scene* Scene::createWithSize(const Size& size)
{
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->initWithSize(size))
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

std::string Scene::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof(text), "<Scene | tag = %d>", _tag);
    return text;
}

bool Scene::init()
{
    setContentSize(_director->getWinSize());
    return true;
}

bool Scene::initWithSize(const Size& size)
{
    setContentSize(size);
    return true;
}

} // namespace kiln
