// Test entry point: every test process runs with HOME and the XDG folders in
// a scratch directory of its own, so nothing reads or writes a real home, and
// with credentials kept in memory, so nothing reaches a real keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/CredentialStore.h"
#include "platform/MemoryCredentialStore.h"
#include "support/TestHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kiln::testing::TestHome::install();
    kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
    int result = RUN_ALL_TESTS();
    kiln::CredentialStore::destroyInstance();
    kiln::testing::TestHome::remove();
    return result;
}
