#include "cvn_common/ASIO/Error.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <cerrno>

TEST(ErrorTest, WriteToLogNamesTheFailureOrACancel) {
    struct Case {
        const char* name;
        ASIO::Error error;
        bool system;
        const char* logged;
    };
    const Case cases[] = {
        {"io timeout", ASIO::Error("IO Timeout", 60), false, "Stream[0x1] error on READ - IO Timeout"},
        {"text and code", ASIO::Error(std::string("Bad status line"), 5), false,
         "Stream[0x1] error on READ - Bad status line"},
        {"cancelled by a close", ASIO::Error(boost::asio::error::operation_aborted), true,
         "Stream[0x1] error on READ - canceled"},
        {"refused", ASIO::Error(boost::system::error_code(ECONNREFUSED, boost::system::system_category())), true,
         "Stream[0x1] error on READ - Connection refused"},
        // Only the system's own cancel code marks a cancel.
        {"same number as text", ASIO::Error("Closed", ECANCELED), false, "Stream[0x1] error on READ - Closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture capture;
        EXPECT_EQ(c.error.isSystem(), c.system);
        c.error.writeToLog("Stream[0x1]", "READ");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, Log::FLT);
        EXPECT_EQ(lines[0].text, c.logged);
    }
}
