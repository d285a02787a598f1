/*
 * Checks the exception classes through what a catcher sees: the printf-style text from raisef, the
 * reported class name, and the output of printOn. The throwing calls are caught as const
 * Exception&.
 */
#include "cvn_common/Exception.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ExceptionTest, RaisefFormatsMessageAndNamesClass) {
    try {
        Exception::raisef("%s-%d", "a", 5);
        FAIL() << "raisef returned";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "a-5");
        EXPECT_STREQ(e.name(), "Exception");
    }
}

TEST(ExceptionTest, PrintOnWritesMessageAlone) {
    std::ostringstream out;
    const Printable& printable = Exception("broken");
    printable.printOn(out);
    EXPECT_EQ(out.str(), "broken");
}

TEST(ExceptionTest, RaisefHasNoLengthLimit) {
    // With the two brackets the formatted text is 5002 characters long, so a fixed-size buffer
    // that cut it would show.
    std::string longText(5000, 'x');
    try {
        Exception::raisef("<%s>", longText.c_str());
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "<" + longText + ">");
    }
}

TEST(ExceptionTest, MemoryExceptionTexts) {
    EXPECT_STREQ(MemoryException(10).what(), "Cannot allocate memmory (10 bytes)");
    EXPECT_STREQ(MemoryException(64, 128).what(), "Cannot reallocate memmory from 64 to 128 bytes)");
    EXPECT_STREQ(MemoryException(1).name(), "MemoryException");
}
