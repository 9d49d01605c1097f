#pragma once
// The one application object of a fuzz target that needs Qt's windowing
// (widgets, palettes, fonts): made on the first call, on the offscreen
// platform, and kept until the process ends. App is QGuiApplication or
// QApplication, whichever the target's classes need.
#include <QByteArray>
#include <QtGlobal>

#include <string>

namespace fuzz_setup {

template <typename App>
App* OffscreenApplication(const char* name)
{
    // Qt keeps argc and argv for the application's lifetime.
    static std::string programName = name;
    static int argc = 1;
    static char* argv[] = {programName.data(), nullptr};
    static App* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new App(argc, argv);
    }();
    return app;
}

} // namespace fuzz_setup
