#include "cvn_common/RefObj.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Counted : RefObj {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

struct Revived : CustomRefObj {
    void onLastRefReleased() override {
        ++lastReleases;
        restoreRefCount(1);
    }
    int lastReleases = 0;
};

}  // namespace

TEST(RefObjTest, AdoptedObjectIsDeletedOnceOnLastRelease) {
    int deletions = 0;
    {
        RefObj::Ptr<Counted> p(new Counted(&deletions));
        EXPECT_EQ(p->refCount(), 1);
    }
    EXPECT_EQ(deletions, 1);

    deletions = 0;
    auto* raw = new Counted(&deletions);
    RefObj::Ptr<Counted> a(raw);
    // Three copies and four releases: one deletion, on the last.
    std::vector<RefObj::Ptr<Counted>> copies(3, a);
    EXPECT_EQ(raw->refCount(), 4);
    copies.clear();
    EXPECT_EQ(deletions, 0);
    a.reset();
    EXPECT_EQ(deletions, 1);
    a.reset();  // Releasing an empty pointer does nothing.
    EXPECT_EQ(deletions, 1);
}

TEST(RefObjTest, WrappingHeldObjectAddsReference) {
    int deletions = 0;
    RefObj::Ptr<Counted> owner(new Counted(&deletions));
    {
        RefObj::Ptr<Counted> self(owner.get(), true);
        EXPECT_EQ(owner->refCount(), 2);
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(owner->refCount(), 1);
}

TEST(RefObjTest, AssignmentAddsNewBeforeReleasingOld) {
    int deletions = 0;
    RefObj::Ptr<Counted> p(new Counted(&deletions));
    RefObj::Ptr<Counted>& same = p;  // through a reference, which clang does not flag as a mistake
    p = same;                        // Self-assignment must not delete the object.
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(p->refCount(), 1);
    RefObj::Ptr<RefObj> base = p;
    EXPECT_EQ(p->refCount(), 2);
    p = new Counted(&deletions);
    EXPECT_EQ(deletions, 0);
    base = nullptr;
    EXPECT_EQ(deletions, 1);
}

TEST(RefObjTest, CustomRefObjDecidesOnLastRelease) {
    auto* obj = new Revived();
    { RefObj::Ptr<Revived> p(obj); }
    EXPECT_EQ(obj->lastReleases, 1);
    { RefObj::Ptr<Revived> p(obj); }
    EXPECT_EQ(obj->lastReleases, 2);
    delete obj;
}

TEST(RefObjTest, CountsSurviveConcurrentCopies) {
    int deletions = 0;
    RefObj::Ptr<Counted> shared(new Counted(&deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) RefObj::Ptr<Counted> copy(shared);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared->refCount(), 1);
    shared.reset();
    EXPECT_EQ(deletions, 1);
}
