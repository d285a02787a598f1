#include "cvn_libdp/LibNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LibNodeTest, DeclaresCommonDataProtocolAndNodeLibrariesOnce) {
    Utils::AppVersion app("SDK", 1, 0, 0);
    LibNode_DeclareModule(&app);
    LibNode_DeclareModule(&app);
    LibNode_DeclareModule(nullptr);
    std::vector<std::string> names;
    for (const auto& m : app.modules()) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Lib common", "Lib dp", "Lib node"}));
    EXPECT_EQ(app.modules()[1].version, Utils::Version(0, 99, 102));
    EXPECT_EQ(app.modules()[2].version, Utils::Version(0, 99, 102));
}

}  // namespace
