#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestHome.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Debug builds define JUCE_LOG_ASSERTIONS, so every jassert that fails, in our code or in the
    // framework's, is written to the current juce::Logger. This logger makes it a failure of the
    // running test, on whichever thread it fires. Outside the tests (the framework's set-up and
    // shut-down, the leak detector at static destruction) it ends the process with a failure.
    // It is never deleted, so that it is still there when the leak detector reports during static
    // destruction.
    class AssertionsFailTests : public juce::Logger
    {
    public:
        std::atomic<bool> testsRunning { false };

    private:
        void logMessage (const juce::String& message) override
        {
            const juce::String prefix ("JUCE Assertion failure in ");

            if (! message.startsWith (prefix))
            {
                outputDebugString (message);
                return;
            }

            if (! testsRunning.load())
            {
                std::fprintf (stderr, "%s\n", message.toRawUTF8());
                std::fflush (stderr);
                std::_Exit (EXIT_FAILURE);
            }

            // The message names the file (without its folder) and the line: "juce_String.cpp:123".
            const auto place = message.substring (prefix.length());
            const auto file = place.upToLastOccurrenceOf (":", false, false);
            ADD_FAILURE_AT (file.toRawUTF8(), place.fromLastOccurrenceOf (":", false, false).getIntValue())
                << "jassert failed";
        }
    };
} // namespace

// Every suite runs with a home folder of its own, so that nothing a test does (the analytics
// files, the LV2 folder) touches the real user's, and with no proxy for loopback requests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    TestHelpers::ScopedTestHome home ("duplexa-test-home-");

    auto* assertions = new AssertionsFailTests();
    juce::Logger::setCurrentLogger (assertions);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        assertions->testsRunning = true;
        result = RUN_ALL_TESTS();
        assertions->testsRunning = false;
    }

    return result;
}
