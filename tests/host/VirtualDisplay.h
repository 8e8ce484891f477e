#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A private X server (Xvfb), made the process's DISPLAY, for the rest of the process.

    The framework's LV2 host embeds a plug-in's editor in an X window, so it needs a display.
    A bare X server has no window manager, and the framework sets window properties through
    atoms that only a window manager creates; this object creates them, and keeps its own
    connection open so that the server does not reset (and forget them) between clients.

    The server ends by itself when its last client has gone, that is when the process ends:
    the framework's window systems (the host's and a loaded plug-in's) keep their connections
    until then, so the server must not be stopped earlier. Make one, as a static, before
    anything in the process opens the display: those window systems read DISPLAY once. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    /** True once the server runs and DISPLAY names it. */
    bool isRunning() const noexcept { return connection != nullptr; }

    /** What went wrong when it is not running. */
    const juce::String& getError() const noexcept { return error; }

private:
    juce::ChildProcess server;
    void* connection = nullptr; // the Xlib display, kept out of this header
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualDisplay)
};
