#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// GStreamer reads every plug-in of the system's folder into its registry, and a desktop may have many more than we
// depend on. Beyond the plug-ins they add to playback, the registry of a few hundred plug-ins grows GLib's quark
// table past its first block, which GLib drops on purpose: LeakSanitizer reports it. Tests see only the folder the
// build links up for them (the plug-ins of our dependencies) and keep their registry in the build tree, apart from
// the user's. Child processes (the web process, test children) inherit the same set.
void restrictGStreamerPlugins() {
    ::unsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    ::setenv("GST_PLUGIN_SYSTEM_PATH", CVN_GST_PLUGIN_DIR, 1);
    ::unsetenv("GST_PLUGIN_PATH_1_0");
    ::unsetenv("GST_PLUGIN_PATH");
    ::unsetenv("GST_PLUGIN_FEATURE_RANK");
    ::unsetenv("GST_REGISTRY_1_0");
    ::setenv("GST_REGISTRY", CVN_GST_REGISTRY, 1);
}

}  // namespace

int main(int argc, char** argv) {
    restrictGStreamerPlugins();
    ::testing::InitGoogleTest(&argc, argv);
    // Our processes run io threads; forking them for a death test can deadlock.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
