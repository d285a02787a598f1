#include "cvn_common/Utils/SOM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

struct Recorder : Utils::SOM::Handler {
    Recorder(std::string name, uint32_t priority) : Handler(priority, priority), name(std::move(name)) {}
    void iniObject() override { g_events.push_back("init " + name); }
    void releaseObject() override { g_events.push_back("release " + name); }
    std::string name;
};

struct Singleton {
    Singleton() { g_events.push_back("Singleton()"); }
    ~Singleton() { g_events.push_back("~Singleton()"); }
};

Singleton* g_singleton = Utils::registerStaticObject(&g_singleton, 50);

// The process-wide manager is shared by the tests of this file; each starts from a released state.
class SOMTest : public testing::Test {
protected:
    void SetUp() override {
        Utils::SOM::instance().initAll();
        Utils::SOM::instance().releaseAll();
        g_events.clear();
    }
};

}  // namespace

TEST_F(SOMTest, InitsAscendingAndReleasesDescendingKeepingRegistrationOrder) {
    auto& som = Utils::SOM::instance();
    som.addInitHandler(new Recorder("A", 10));
    som.addInitHandler(new Recorder("B", 5));
    som.addInitHandler(new Recorder("C", 10));
    som.initAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"init B", "init A", "init C"}));
    EXPECT_EQ(som.pendingInitCount(), 0u);
    g_events.clear();
    som.releaseAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"release A", "release C", "release B"}));
    EXPECT_EQ(som.releaseCount(), 0u);
}

TEST_F(SOMTest, SecondInitAllInitialisesOnlyNewHandlers) {
    auto& som = Utils::SOM::instance();
    som.initAll();
    EXPECT_TRUE(g_events.empty());
    som.addInitHandler(new Recorder("first", 1));
    som.initAll();
    som.addInitHandler(new Recorder("second", 1));
    som.initAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"init first", "init second"}));
    som.releaseAll();
}

TEST_F(SOMTest, NegativePriorityRunsLastAndReleasesFirst) {
    auto& som = Utils::SOM::instance();
    som.addInitHandler(new Recorder("normal", 100));
    Utils::SOM::addStaticConstructor([] { g_events.push_back("init negative"); }, uint32_t(-1));
    som.addInitHandler(new Utils::FunctionSOMHandler(nullptr, nullptr, 0, 0));  // empty functions do nothing
    som.initAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"init normal", "init negative"}));
    g_events.clear();
    som.releaseAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"release normal"}));
}

TEST_F(SOMTest, RegisteredStaticObjectLivesBetweenInitAndRelease) {
    // SetUp already ran one init/release cycle of the object registered at load time.
    EXPECT_EQ(g_singleton, nullptr);
    auto* slot = &g_singleton;
    Utils::registerStaticObject(slot, 50);
    Utils::SOM::instance().initAll();
    ASSERT_NE(g_singleton, nullptr);
    Utils::SOM::instance().releaseAll();
    EXPECT_EQ(g_singleton, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"Singleton()", "~Singleton()"}));
}

namespace {

struct WithClassConstructor {
    static void staticClassConstructor() { g_events.push_back("class constructor"); }
};

}  // namespace

TEST_F(SOMTest, ClassConstructorRunsAtInitAllNotAtRegistration) {
    const Utils::SOM_ClassConstructor<WithClassConstructor> registration(20);
    EXPECT_TRUE(g_events.empty());
    Utils::SOM::instance().addInitHandler(new Recorder("later", 30));
    Utils::SOM::instance().initAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"class constructor", "init later"}));
    Utils::SOM::instance().releaseAll();
}
