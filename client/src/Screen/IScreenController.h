#pragma once

#include "Screen/Boxes/ModalBox.h"

#include <functional>
#include <memory>
#include <string>

namespace Screen {

class IHomeScreenController;

// The screen controller, as far as the command line and the boxes of other modules use it. Main thread only.
class IScreenController {
public:
    // True brings the window forward.
    virtual void showMainWindow(bool bringForward) = 0;
    virtual void showModalBox(ModalBox box) = 0;
    // A yes/no box, without a title or with one; the callback receives "yes", "no" or "cancel".
    virtual void confirm(const std::string& message, std::function<void(const std::string&)> callback) = 0;
    virtual void confirmWithTitle(const std::string& message, const std::string& title,
                                  std::function<void(const std::string&)> callback) = 0;
    virtual std::shared_ptr<IHomeScreenController> getHomeScreenController() = 0;
    // True while the screen cannot take a command (a blocking box, a transition).
    virtual bool isBusy(bool) { return false; }
    // Whether the modal box of that type is the one shown.
    virtual bool hasModalShown(const std::string&) { return false; }
    virtual void toggleDialpadShown() {}
    // The screen the main window shows: 0 home ... 7 progress.
    virtual int getCurrentScreen() { return 0; }
    // Opens the settings window on a panel.
    virtual void showSettings(int) {}

protected:
    ~IScreenController() = default;
};

}  // namespace Screen
