/*
 * Checks that a chat profile reads its description out of the JSON app meta, writes it back into
 * that JSON on a rebuild, and takes newer values from another copy.
 */
#include "cvn_libucc_ui/UCC/UI/ChatProfile.h"

#include <gtest/gtest.h>

namespace {

using UCC::UI::ChatProfile;

TEST(ChatProfileTest, DescriptionComesFromAppMeta) {
    struct Case {
        const char* meta;
        const char* description;
    };
    const Case cases[] = {
        {R"({"description":"abc","x":1})", "abc"},
        {R"({"x":1})", ""},
        {R"({"description":5})", ""},  // not a string
        {R"({"description":"a\"b"})", "a\"b"},
        {R"({"description":"abc")", ""},  // cut short
        {"not json", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta);
        ChatProfile p;
        // The stale value proves that a meta without a usable description clears the old one
        // instead of leaving it.
        p.description = "stale";
        p.setTitleAndAppMeta("Team", c.meta);
        EXPECT_EQ(p.title, "Team");
        EXPECT_EQ(p.description, c.description);
    }
}

TEST(ChatProfileTest, RebuildKeepsOtherMembers) {
    ChatProfile p;
    p.setTitleAndAppMeta("Team", R"({"description":"abc","x":1})");
    p.description = "d";
    p.rebuildMeta();
    ChatProfile read;
    read.setTitleAndAppMeta("", p.appMeta);
    EXPECT_EQ(read.description, "d");
    EXPECT_NE(p.appMeta.find(R"("x":1)"), std::string::npos) << p.appMeta;

    ChatProfile empty;
    empty.rebuildMeta();
    // With nothing to store the meta stays empty; no bare JSON object is written.
    EXPECT_EQ(empty.appMeta, "");
    ChatProfile fresh;
    fresh.description = "new";
    fresh.rebuildMeta();
    read.setTitleAndAppMeta("", fresh.appMeta);
    EXPECT_EQ(read.description, "new");
}

TEST(ChatProfileTest, SyncTakesOthersValuesButNotAnEmptyMeta) {
    ChatProfile mine;
    mine.setTitleAndAppMeta("Old", R"({"description":"mine"})");
    ChatProfile other;
    other.title = "New";
    other.description = "theirs";
    EXPECT_TRUE(mine.sync(other));
    EXPECT_EQ(mine.title, "New");
    EXPECT_EQ(mine.description, "theirs");
    // other has no meta yet, so mine keeps its own, and the description and the meta disagree
    // until a copy with a meta arrives. The empty meta is not a difference either, which is why
    // the next sync returns false.
    EXPECT_EQ(mine.appMeta, R"({"description":"mine"})");
    EXPECT_FALSE(mine.sync(other));
    other.appMeta = R"({"description":"theirs"})";
    EXPECT_TRUE(mine.sync(other));
    EXPECT_EQ(mine.appMeta, other.appMeta);
}

}  // namespace
