/*
 * Takes the application from configuration to cleanup, entering the loop between start and stop.
 */
#include "Application/Main/uimain.h"

#include "Application/IApplication.h"

int uimain(std::function<int()> runLoop) {
    Application::IApplication& app = Application::application();
    app.configure();
    if (app.start()) {
        runLoop();
        app.stop();
    }
    app.cleanup();
    return 0;
}
