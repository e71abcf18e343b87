// Test program entry: the engine library is started once around all tests. The framework's
// run callbacks are not exercised here; they are defined empty so the framework links.
#include <gtest/gtest.h>

#include "engine_fixture.h"

void introRun() {}
void editorRun() {}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
