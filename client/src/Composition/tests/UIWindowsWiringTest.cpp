// The program's wiring of the windows: the pages' window behaviours reach the program's windows registry once
// composed, and the reset takes the registry back.
#include "Composition/UIWindowsWiring.h"

#include "UIWindows/Behaviours/WindowBehaviours.h"

#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>

namespace {

TEST(UIWindowsWiringTest, TheWindowBehavioursHooksAreComposedAndReset) {
    cvn::testing::expectComposedThenReset(
        cvn::testing::controllersOnly(),
        {{"window behaviours' registry (sciter::setWindowBehaviourServices)",
          [] { return bool(sciter::getWindowBehaviourServices().windows); }},
         {"window behaviours' window ids", [] { return bool(sciter::getWindowBehaviourServices().windowId); }}});
}

}  // namespace
