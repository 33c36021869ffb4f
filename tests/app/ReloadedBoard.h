#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "base/Director.h"
#include "base/Vector.h"
#include "extensions/GUI/ScrollView/ScrollView.h"

#include "CircuitBoard.h"
#include "CircuitStorage.h"
#include "TolvPartSprite.h"
#include "TolvarunScene.h"
#include "support/TolvarunSceneProbe.h"

namespace tolvarun {
namespace testing {

// A bare designer scene with a board of its own, beside the one under test,
// on which a stored circuit is loaded afresh: the links a reload makes.
// Made lazily, once a GL context is there.
class ReloadedBoard
{
public:
    ReloadedBoard() = default;
    ReloadedBoard(const ReloadedBoard&) = delete;
    ReloadedBoard& operator=(const ReloadedBoard&) = delete;
    ~ReloadedBoard()
    {
        if (!_scene)
            return;
        _scene->circuitBoard().clearCircuit();
        _scene->release();
    }

    // Loads the circuit stored under `id` on the board (emptied first): its
    // parts in their order.
    const kiln::Vector<TolvPartSprite*>& loadStored(const std::string& id)
    {
        make();
        _scene->circuitBoard().clearCircuit();
        _scene->storage().loadData(id);
        return _scene->circuitBoard().parts();
    }

    // The same for a circuit's stored text: its link table.
    std::vector<int> load(const std::string& json)
    {
        make();
        _scene->circuitBoard().clearCircuit();
        _scene->circuitBoard().placeParts(CircuitPartRecord::parse(json));
        return linkTable(_scene->circuitBoard().parts());
    }

    TolvarunScene* scene()
    {
        make();
        return _scene;
    }

    // For each part in order, the parts its fit A and fit B are linked to,
    // as indices into the parts (-1 for a free end, -2 for a part elsewhere).
    template <typename Parts>
    static std::vector<int> linkTable(const Parts& parts)
    {
        std::vector<TolvPartSprite*> list(parts.begin(), parts.end());
        std::vector<int> table;
        for (TolvPartSprite* part : list)
        {
            for (const FitablePoint* end : {&part->fitA, &part->fitB})
            {
                int index = end->linkedPart ? -2 : -1;
                for (size_t i = 0; i < list.size(); ++i)
                {
                    if (list[i] == end->linkedPart)
                        index = static_cast<int>(i);
                }
                table.push_back(index);
            }
        }
        return table;
    }

    static std::string describeTable(const std::vector<int>& table)
    {
        std::ostringstream text;
        for (size_t i = 0; i + 1 < table.size(); i += 2)
            text << " " << i / 2 << ":" << table[i] << "/" << table[i + 1];
        return text.str();
    }

private:
    void make()
    {
        if (_scene)
            return;
        _scene = new TolvarunScene();
        _scene->kiln::Layer::init();
        // Drawn as the designer draws its board; its scrolls and zooms are
        // nobody's business.
        TolvarunSceneProbe::buildBoard(*_scene);
        if (kiln::Layer* layer = TolvarunSceneProbe::boardLayer(*_scene))
            _scene->addChild(layer);
        if (kiln::extension::ScrollView* board = TolvarunSceneProbe::board(*_scene))
            board->setDelegate(nullptr);
    }

    TolvarunScene* _scene = nullptr;
};

} // namespace testing
} // namespace tolvarun
