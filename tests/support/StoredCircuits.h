#pragma once

#include <string>

namespace kiln {
namespace testing {

// Circuits as the designer keeps them in the preferences store, made up in
// bulk so that a test can fill the store to the size of a long-used designer.
class StoredCircuits
{
public:
    // The 14-digit identifier of the n-th made-up circuit.
    static std::string circuitId(int n);
    // The stored JSON of a circuit of `parts` parts; `seed` varies the
    // positions, so that circuits differ.
    static std::string partsJson(int seed, int parts);
    // Stores `circuits` circuits of `parts` parts each under their
    // identifiers through UserDefault, without flushing; "savelist" is left
    // alone.
    static void store(int circuits, int parts);
};

} // namespace testing
} // namespace kiln
