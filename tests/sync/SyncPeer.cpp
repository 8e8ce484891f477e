// A second process for the two-process tests: joins the group link that the test process
// hosts and plays one side of a scripted exchange. It exits by itself: 0 when its side of the
// exchange completed, 1 when it timed out.
//
//   DuplexaSyncPeer link        sends "hello from the child" under group "3", waits for
//                               "hello from the parent"
//   DuplexaSyncPeer processor   a processor that joins "Group B", waits to take over the
//                               direction 0.25, sets -0.5, then waits for 1.0
//   DuplexaSyncPeer relay       hosts the relay and keeps it running until it is killed
//                               (at most two minutes)

#include "helpers/MessagePump.h"
#include "helpers/ParameterHelpers.h"
#include "helpers/TestHome.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "sync/InterPluginCommunication.h"

#include <cstdio>

using TestHelpers::rawValue;
using TestHelpers::setParameter;

namespace
{
    constexpr int timeoutMs = 30000;

    struct TextListener : public InterPluginCommunication::Listener
    {
        void messageReceived (const juce::MemoryBlock& message) override { last = message.toString(); }

        juce::String last;
    };

    void say (const char* line)
    {
        std::printf ("%s\n", line);
        std::fflush (stdout);
    }

    int runLink()
    {
        TextListener listener;
        InterPluginCommunication link;
        link.setGroup ("3");
        link.addListener (&listener);

        const juce::String hello ("hello from the child");
        link.sendToGroup (juce::MemoryBlock (hello.toRawUTF8(), hello.getNumBytesAsUTF8()), "3");

        if (! TestHelpers::pumpUntil ([&] { return listener.last == "hello from the parent"; },
                                      timeoutMs))
            return 1;

        say ("received");
        return 0;
    }

    int runProcessor()
    {
        PluginProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        setParameter (processor, ParameterIds::group, 2.0f);

        if (! TestHelpers::pumpUntil ([&] { return rawValue (processor, ParameterIds::direction) == 0.25f; },
                                      timeoutMs))
            return 1;

        say ("joined");
        setParameter (processor, ParameterIds::direction, -0.5f);

        if (! TestHelpers::pumpUntil ([&] { return rawValue (processor, ParameterIds::direction) == 1.0f; },
                                      timeoutMs))
            return 1;

        say ("followed");
        return 0;
    }
    int runRelay()
    {
        InterPluginCommunication link;
        TestHelpers::pumpMessages (120000);
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    TestHelpers::ScopedTestHome home ("duplexa-sync-peer-home-");

    int result = 2;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const juce::String mode (argc > 1 ? argv[1] : "");

        if (mode == "link")
            result = runLink();
        else if (mode == "processor")
            result = runProcessor();
        else if (mode == "relay")
            result = runRelay();
    }

    return result;
}
