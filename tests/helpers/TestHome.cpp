/*
 * Points HOME at a new temporary folder named by process ID and deletes that folder on
 * destruction; the environment variables keep their values afterwards.
 */
#include "TestHome.h"

#include <cstdlib>
#include <unistd.h>

namespace TestHelpers
{
    ScopedTestHome::ScopedTestHome (const juce::String& prefix)
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile (prefix + juce::String ((int) getpid())))
    {
        home.deleteRecursively();
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // Both spellings are set because programs differ in which one they read.
        setenv ("no_proxy", "127.0.0.1", 1);
        setenv ("NO_PROXY", "127.0.0.1", 1);
    }

    ScopedTestHome::~ScopedTestHome()
    {
        home.deleteRecursively();
    }
}
