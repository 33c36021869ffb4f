// A program outside the engine's tree, built against the installed package.
#include <cstdio>

#include "kiln.h"

bool spriteHeaderLinks();

namespace {
class Probe : public kiln::Ref
{
};
}

int main()
{
    kiln::Vector<Probe*> probes;
    Probe* probe = new Probe();
    probe->autorelease();
    probes.pushBack(probe);
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    if (probe->getReferenceCount() != 1 || kiln::klNextPOT(65) != 128 || !spriteHeaderLinks())
    {
        std::puts("consumer: engine misbehaved");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
