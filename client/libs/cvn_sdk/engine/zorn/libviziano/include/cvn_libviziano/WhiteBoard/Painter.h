#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libviziano/WhiteBoard/Items.h"
#include "cvn_libviziano/WhiteBoard/Rendering.h"
#include "cvn_libviziano/WhiteBoard/UserHistory.h"

namespace WhiteBoard {

// The object behind a whiteboard or an annotation layer: the board image, the local user's mouse input, the
// drawing history and the arrows drawn over it. Every field is guarded by the image's lock; the mouse handlers
// and commands take it themselves, the locked_ operations expect it held.
class Painter : public RefObj, public Canvas {
public:
    // Asks and answers whose drawing is nearest to a point of the board.
    struct DrawInfo {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t userId = 0;
        uint32_t distance = 0;
        bool operator==(const DrawInfo&) const = default;
    };

    enum Tool : uint32_t { kPen = 1, kEraser = 2, kArrowTool = 3 };
    enum MouseState : uint32_t { kIdle = 0, kUndoPending = 1, kDrawing = 2, kClearPending = 3 };

    static constexpr PainterDrawState DrawState0{};

    Painter(uint32_t painterId, uint32_t userId, int width, int height, uint32_t background, bool local);
    ~Painter() override;

    virtual bool flushChangedItem(ItemWriter& out) = 0;
    virtual void onRemoteData(unsigned uid, const void* data, unsigned size) = 0;
    virtual bool undo() = 0;
    virtual bool clearMy() = 0;
    virtual bool clearAll() = 0;
    virtual bool dellMyArrow() = 0;
    virtual bool dellAllArrows() = 0;

    void resize(int width, int height);
    // Board coordinates; true when the image changed.
    bool onMouseDown(int x, int y);
    bool onMouseMove(int x, int y);
    void onMouseUp(int x, int y);

    Graphics& graphics() override { return m_graphics; }
    void locked_onRectChange(const ARGB::NormalizedRect& rect) override REQUIRES(image.lock);

    void locked_clearImage() REQUIRES(image.lock);
    void locked_restoreArrows() REQUIRES(image.lock);
    // Peels the arrows off from the last one back to `arrow`, inclusive.
    void locked_restoreImage(Arrow* arrow) REQUIRES(image.lock);
    void locked_deleteMyArrow() REQUIRES(image.lock);
    void locked_resetDrawItem() REQUIRES(image.lock);
    // Whether the arrow is linked on the board.
    bool locked_isListed(const Arrow* arrow) const REQUIRES(image.lock);

    const uint32_t painterId;
    const uint32_t userId;
    Image image;
    const bool local;

    uint32_t tool GUARDED_BY(image.lock) = kPen;
    uint32_t mouseState GUARDED_BY(image.lock) = kIdle;
    int32_t lastX GUARDED_BY(image.lock) = 0;
    int32_t lastY GUARDED_BY(image.lock) = 0;
    uint32_t penColour GUARDED_BY(image.lock) = 0xFF000080;
    uint32_t penWidth GUARDED_BY(image.lock) = 4;
    int32_t itemCounter GUARDED_BY(image.lock) = 0;
    int32_t changeCount GUARDED_BY(image.lock) = 0;
    GlobalHistory history GUARDED_BY(image.lock);
    RefObj::Ptr<Item> currentItem GUARDED_BY(image.lock);
    // Drawing order; the list owns none of them.
    std::list<Arrow*> arrows GUARDED_BY(image.lock);
    std::unique_ptr<Arrow> myArrow GUARDED_BY(image.lock);
    int32_t drawInfoX GUARDED_BY(image.lock) = 0;
    int32_t drawInfoY GUARDED_BY(image.lock) = 0;
    bool drawInfoPending GUARDED_BY(image.lock) = false;

protected:
    virtual void locked_onNewItemStarted() REQUIRES(image.lock) {}
    virtual void locked_onMyArrowUpdated() REQUIRES(image.lock) {}

    uint32_t locked_nextId() REQUIRES(image.lock) { return static_cast<uint32_t>(++itemCounter); }
    void locked_unlinkArrow(const Arrow* arrow) REQUIRES(image.lock);
    // Clears the image and draws the whole history and the arrows again.
    void locked_redrawAll() REQUIRES(image.lock);
    static void drawArrowAtItsPlace(Graphics& g, Arrow& arrow);

private:
    Graphics m_graphics;
};

// The presenter's painter: its image is the authoritative board and it merges the records viewers send.
class LocalPainter final : public Painter {
public:
    // Path steps merged from all viewers together; records beyond it are not merged.
    static constexpr size_t kDefaultStepBudget = 1000000;

    LocalPainter(uint32_t painterId, uint32_t userId, int width, int height, uint32_t background,
                 size_t stepBudget = kDefaultStepBudget);
    ~LocalPainter() override;

    // The presenter sends images, not items.
    bool flushChangedItem(ItemWriter&) override { return false; }
    // Takes the lock; throws Exception on a record that is too short.
    void onRemoteData(unsigned uid, const void* data, unsigned size) override;
    bool undo() override;
    bool clearMy() override;
    bool clearAll() override;
    bool dellMyArrow() override;
    bool dellAllArrows() override;

    void locked_resolveDrawInfo(DrawInfo& info) REQUIRES(image.lock);
    void locked_sheduleFlushAllPeers() REQUIRES(image.lock);
    // The user id whose state was taken, 0 when none is pending.
    unsigned locked_flushPeerState(PainterDrawState& state) REQUIRES(image.lock);

    const UserHistory& locked_ownHistory() const REQUIRES(image.lock) { return m_own; }
    // Null for a user that never sent data.
    const UserHistory* locked_peer(uint32_t uid) const REQUIRES(image.lock);

protected:
    void locked_onNewItemStarted() override REQUIRES(image.lock);
    void locked_onMyArrowUpdated() override REQUIRES(image.lock);

private:
    void locked_processUndo(UserHistory& user, const uint8_t* data, size_t size) REQUIRES(image.lock);
    void locked_processArrow(UserHistory& user, const uint8_t* data, size_t size) REQUIRES(image.lock);
    // Takes the user's arrow off the board, unlinked and without its backup.
    std::unique_ptr<Arrow> locked_takeArrow(std::unique_ptr<Arrow>& holder) REQUIRES(image.lock);
    bool locked_withinBudget(UserHistory& user, uint32_t steps) REQUIRES(image.lock);

    // The own history never owns the own arrow: the painter does.
    UserHistory m_own GUARDED_BY(image.lock);
    std::map<uint32_t, std::unique_ptr<UserHistory>> m_peers GUARDED_BY(image.lock);
    std::vector<UserHistory*> m_pendingFlush GUARDED_BY(image.lock);
    const size_t m_stepBudget;
    size_t m_mergedSteps GUARDED_BY(image.lock) = 0;
    std::set<uint32_t> m_overBudget GUARDED_BY(image.lock);
};

// A viewer's painter: draws the viewer's own strokes and arrow on a transparent overlay, writes them as item
// records for the presenter and drops from the overlay what the presenter reports merged.
class RemotePainter final : public Painter {
public:
    RemotePainter(uint32_t painterId, uint32_t userId, int width, int height, uint32_t background = 0);
    ~RemotePainter() override;

    // Takes the lock; writes at most one record, true when it did.
    bool flushChangedItem(ItemWriter& out) override;
    void onRemoteData(unsigned uid, const void* data, unsigned size) override;
    bool undo() override;
    bool clearMy() override;
    bool clearAll() override;
    bool dellMyArrow() override;
    bool dellAllArrows() override;

    // Both take the lock.
    void onHostCommited(const PainterDrawState& state);
    void onHostReady(bool ready);

    PainterDrawState locked_flushState() const REQUIRES(image.lock) { return m_flushState; }
    PainterDrawState locked_hostState() const REQUIRES(image.lock) { return m_hostState; }
    bool locked_hostReady() const REQUIRES(image.lock) { return m_hostReady; }

protected:
    void locked_onNewItemStarted() override REQUIRES(image.lock);
    void locked_onMyArrowUpdated() override REQUIRES(image.lock);

private:
    Item* locked_successor(const Item* item) const REQUIRES(image.lock);
    void locked_skipFlushOf(const Item* item) REQUIRES(image.lock);
    void locked_removeFromHistory(Item* item) REQUIRES(image.lock);
    void locked_completeUndo() REQUIRES(image.lock);
    void locked_restoreMyArrowFromHistory() REQUIRES(image.lock);

    PainterDrawState m_flushState GUARDED_BY(image.lock);
    PainterDrawState m_hostState GUARDED_BY(image.lock);
    bool m_hostReady GUARDED_BY(image.lock) = false;
    // A position in the history; null means start from the current item.
    Item* m_nextToFlush GUARDED_BY(image.lock) = nullptr;
    RefObj::Ptr<ArrowItem> m_myArrowItem GUARDED_BY(image.lock);
    RefObj::Ptr<ArrowItem> m_removalMarker GUARDED_BY(image.lock);
};

}  // namespace WhiteBoard
