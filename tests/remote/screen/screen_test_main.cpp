// The surface tests that look at rendered pixels: offscreen draws nothing, so the program brings its own X
// server and renders through OpenGL on it. The render loop comes from QSG_RENDER_LOOP, as ctest sets it.

#include "tests/remote/support/private_display.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const qvx::remote_test::Private_display display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QSG_RHI_BACKEND", "opengl", 1);
    int exit_code = 0;
    {
        QApplication application(argc, argv);
        exit_code = RUN_ALL_TESTS();
    }
    return exit_code;
}
