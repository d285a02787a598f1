#include "cvn_vie/StreamsRouter.h"

#include <gtest/gtest.h>

#include <vector>

namespace streams_router_test {

using vz::ViE::StreamsRouter;
using Chain = StreamsRouter::Chain;
using Ids = std::vector<uint32_t>;

constexpr uint32_t P = 100, A = 1, B = 2, C = 3, D = 4;

Chain chainOf(const Ids& ids) {
    Chain chain;
    for (uint32_t id : ids) chain.pushItem(id);
    return chain;
}

Ids route(StreamsRouter& router, const Ids& front) {
    router.onFrontChainUpdated(chainOf(front));
    return router.backChain().items;
}

TEST(StreamsRouterTest, ParticipantsKeepTheirSlotsWhileTheFrontOrderChanges) {
    StreamsRouter router;
    EXPECT_EQ(route(router, {P, A, B, C}), (Ids{P, A, B, C}));
    EXPECT_EQ(route(router, {P, C, A, B}), (Ids{P, A, B, C}));
    EXPECT_EQ(router.frontType(C), 1);
    EXPECT_EQ(router.frontType(A), 2);
    EXPECT_EQ(router.backType(1), 3);  // C, shown first, still arrives on slot 3
    EXPECT_EQ(router.backType(3), 2);
}

TEST(StreamsRouterTest, AChainOfAnotherLengthHandsOutSlotsAfresh) {
    StreamsRouter router;
    EXPECT_EQ(route(router, {P, B, A}), (Ids{P, B, A}));
    EXPECT_EQ(route(router, {P, A, B, C}), (Ids{P, A, B, C}));
}

TEST(StreamsRouterTest, AReplacedParticipantKeepsItsStateForOneMoreUpdate) {
    StreamsRouter router;
    route(router, {P, A, B, C});
    EXPECT_EQ(route(router, {P, D, B, C}), (Ids{P, D, B, C}));
    EXPECT_EQ(router.frontType(D), 1);
    EXPECT_EQ(router.states().count(A), 1u);
    route(router, {P, D, B, C});
    EXPECT_EQ(router.states().count(A), 0u);
    EXPECT_EQ(router.frontType(A), -1);
    // A back in the place D had takes a free slot, not D's.
    EXPECT_EQ(route(router, {P, A, B, D}), (Ids{P, D, B, A}));
}

TEST(StreamsRouterTest, SmallestFreeSlotFirstAndEmptyPlacesTakeNone) {
    StreamsRouter router;
    EXPECT_EQ(route(router, {P, 0, B}), (Ids{P, B, 0}));
    EXPECT_EQ(router.frontType(B), 2);
    EXPECT_EQ(router.backType(2), 1);

    StreamsRouter primaryOnly;
    EXPECT_EQ(route(primaryOnly, {P}), (Ids{P}));
    EXPECT_TRUE(primaryOnly.states().empty());
    EXPECT_EQ(route(primaryOnly, {}), (Ids{}));
}

TEST(StreamsRouterTest, TypesOfUnknownOwnersAndPositions) {
    StreamsRouter router;
    EXPECT_EQ(router.backType(0), -1);
    route(router, {P, A, B});
    EXPECT_EQ(router.backType(0), -1);  // the primary has no slot of its own
    EXPECT_EQ(router.backType(3), -1);
    EXPECT_EQ(router.backType(1000), -1);
    EXPECT_EQ(router.frontType(D), -1);
    EXPECT_EQ(router.frontType(P), -1);
}

TEST(StreamsRouterTest, FrontMask) {
    StreamsRouter withEmptyPrimary;
    route(withEmptyPrimary, {0, A, 0, C});
    Ids wide(30);
    for (uint32_t i = 0; i < wide.size(); ++i) wide[i] = 200 + i;
    StreamsRouter big;
    route(big, wide);

    struct Case {
        const char* name;
        StreamsRouter* router;
        uint32_t mask;
        uint32_t count;
        uint32_t expected;
    } cases[] = {
        {"count 0", &withEmptyPrimary, 0xFFFFFFFF, 0, 0},
        {"primary empty, bit 0 clear", &withEmptyPrimary, 0x0, 5, 0b1010},
        {"primary empty, bit 0 set", &withEmptyPrimary, 0x1, 5, 0b1011},
        {"count limits", &withEmptyPrimary, 0x1, 2, 0b0011},
        {"at most 25 positions", &big, 0x1, 30, 0x1FFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.router->frontMask(c.mask, c.count), c.expected);
    }
}

}  // namespace streams_router_test
