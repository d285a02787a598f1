#pragma once

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>

namespace Meeting {
class IWhiteboardController;
}

namespace OM {

// `meeting.screenSharing.whiteboard`: the drawing tools, the pen colour, erasing, the annotation permission, the
// toolbar, the whiteboard's size and saving its picture. It keeps no controller: each call asks the lookup for the
// current conference's and does nothing (getState: undefined) while there is none, so one object serves every
// meeting. Main thread only.
class Whiteboard : public sciter::om::asset<Whiteboard> {
public:
    using Lookup = std::function<std::shared_ptr<::Meeting::IWhiteboardController>()>;

    // An empty lookup is a build without conferences.
    explicit Whiteboard(Lookup lookup) : m_lookup(std::move(lookup)) {}

    sciter::value getState();
    void setTool(sciter::value tool);
    void setColor(sciter::value color);
    void clear(sciter::value all);
    void deleteArrows(sciter::value all);
    void undo();
    void getWhiteboardSnapshot();
    void setAnnotationsAllowed(sciter::value allowed);
    void showToolbar(sciter::value show);
    void setSize(sciter::value width, sciter::value height);
    void setFileReady(sciter::value path, sciter::value format);
    void saveTool();
    void restoreTool();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::IWhiteboardController> controller() const;

    Lookup m_lookup;
};

}  // namespace OM
