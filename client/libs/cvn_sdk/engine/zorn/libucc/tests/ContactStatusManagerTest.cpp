#include "cvn_libucc/UCC/ContactStatusManager.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

RefObj::Ptr<UCC::ContactStatus> status(int code, const char* text = "") {
    return RefObj::Ptr<UCC::ContactStatus>(new UCC::ContactStatus(code, text));
}

TEST(ContactStatusManagerTest, ShowsTheHighestPriorityAndTheLowestLocationAmongEquals) {
    struct Report {
        uint32_t location;
        int code;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"away then busy", {{2, UCC::Away, ""}, {7, UCC::Busy, ""}}, UCC::Busy, ""},
        {"busy then away", {{7, UCC::Busy, ""}, {2, UCC::Away, ""}}, UCC::Busy, ""},
        {"equal priorities", {{5, UCC::Available, "five"}, {3, UCC::Available, "three"}}, UCC::Available, "three"},
        {"unknown code ties with available", {{1, 9, "nine"}, {4, UCC::Available, "four"}}, 9, "nine"},
        {"not available below away", {{1, UCC::NotAvailable, ""}, {2, UCC::Away, ""}}, UCC::Away, ""},
        {"replaced report", {{1, UCC::Busy, ""}, {1, UCC::Free4Chat, ""}, {2, UCC::Away, ""}}, UCC::Free4Chat, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UCC::ContactStatusManager manager;
        for (const auto& r : c.reports) manager.updateLocation(r.location, status(r.code, r.text));
        const UCC::ContactStatus* shown = manager.calcActualStatus();
        EXPECT_EQ(shown->code, c.code);
        EXPECT_EQ(shown->text, c.text);
    }
}

TEST(ContactStatusManagerTest, RemovingLocationsFallsBackToOffline) {
    UCC::ContactStatusManager manager;
    EXPECT_EQ(manager.calcActualStatus(), UCC::ContactStatusManager::s_offlineStatus.get());
    EXPECT_EQ(manager.calcActualStatus()->priority, 0u);
    EXPECT_EQ(manager.calcActualStatus()->code, 0u);
    EXPECT_TRUE(manager.calcActualStatus()->show.empty());

    auto first = status(UCC::Busy);
    manager.updateLocation(4, first);
    EXPECT_EQ(first->refCount(), 2);
    manager.updateLocation(4, status(UCC::Away));
    EXPECT_EQ(first->refCount(), 1);  // the replaced status was released

    {
        cvn::testing::LogCapture log;
        EXPECT_FALSE(manager.removeLocation(9));
        EXPECT_TRUE(log.contains(Log::PNC, "UCC:: ContactStatusManager::delLocation(9) - location not found"));
        EXPECT_EQ(manager.calcActualStatus()->code, uint32_t(UCC::Away));
    }
    EXPECT_TRUE(manager.removeLocation(4));
    EXPECT_EQ(manager.calcActualStatus(), UCC::ContactStatusManager::s_offlineStatus.get());

    manager.updateLocation(1, first);
    manager.reset();
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(manager.calcActualStatus(), UCC::ContactStatusManager::s_offlineStatus.get());
}

}  // namespace
