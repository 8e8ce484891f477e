#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
    // The window-manager atoms that the framework looks up without creating them.
    const char* const windowManagerAtoms[] {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"
    };
}

VirtualDisplay::VirtualDisplay()
{
    // Xvfb picks a free display number itself and writes it to the given descriptor;
    // -terminate ends it when its last client disconnects.
    const juce::StringArray command { "Xvfb", "-displayfd", "1", "-terminate", "-nolisten", "tcp", "-screen", "0", "1920x1080x24" };

    if (! server.start (command, juce::ChildProcess::wantStdOut))
    {
        error = "could not start Xvfb";
        return;
    }

    juce::String number;
    char c = 0;

    // Blocks until Xvfb is ready, or returns 0 when it has ended.
    while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
        number += c;

    if (! number.trim().containsOnly ("0123456789") || number.trim().isEmpty())
    {
        error = "Xvfb gave no display number";
        server.kill();
        return;
    }

    const auto name = ":" + number.trim();
    setenv ("DISPLAY", name.toRawUTF8(), 1);

    auto* display = XOpenDisplay (name.toRawUTF8());

    if (display == nullptr)
    {
        error = "could not open the display " + name;
        server.kill();
        return;
    }

    for (const auto* atom : windowManagerAtoms)
        XInternAtom (display, atom, False);

    XSync (display, False);
    connection = display;
}

VirtualDisplay::~VirtualDisplay()
{
    // The connection stays open to the end of the process (see the class comment); a server
    // that never had a client would not end by itself.
    if (connection == nullptr && server.isRunning())
        server.kill();
}
