/*
 * Puts whole processors into groups through their parameters and checks which messages leave them,
 * what received messages change and how the host is told. A change made on the message thread is
 * sent from there, while one made on another thread is queued and goes out later, so many tests
 * turn on whether the message loop was pumped in between. Probes, which are plain links set to one
 * group name, record the traffic, and their messages stand in for those of other members. The
 * first link or processor constructed in a test hosts the relay, so it has to exist for as long as
 * the others need to talk.
 */
#include "SyncTestHelpers.h"

#include "helpers/AllocationCounter.h"
#include "helpers/HostListenerRecorder.h"
#include "helpers/ParameterHelpers.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

using namespace SyncTestHelpers;
using TestHelpers::HostListenerRecorder;
using TestHelpers::rawValue;
using TestHelpers::setParameter;
using Kind = HostListenerRecorder::Kind;

namespace
{
    // The numbers serve as values of the group parameter and match the names that links use:
    // groupB is 2, and its traffic is seen by a probe on "2". No Group likewise corresponds to
    // "0".
    enum Group
    {
        noGroup = 0,
        groupA = 1,
        groupB = 2,
        groupC = 3
    };

    // Builds what members exchange: a 16-bit type and a float, both low byte first, six bytes in
    // all. Type 0 carries a direction and type 1 an output. The type is narrowed to a short, so -1
    // becomes ff ff.
    juce::MemoryBlock valueMessage (int type, float value)
    {
        juce::MemoryOutputStream out;
        out.writeShort ((short) type);
        out.writeFloat (value);
        return out.getMemoryBlock();
    }

    // Type 2 with no value behind it. A member sends it when its group changes, and members of the
    // group it is sent under answer with their values.
    const auto request = bytes ({ 0x02, 0x00 });

    /** A plain link that watches one group name. */
    struct Probe
    {
        // The link connects during construction, so a probe counts as one connection whatever its
        // group is.
        explicit Probe (const char* groupName)
        {
            link.setGroup (groupName);
            link.addListener (&listener);
        }

        /** Lets earlier traffic pass, then forgets it. */
        void settle()
        {
            TestHelpers::pumpMessages (200);
            listener.received.clear();
        }

        InterPluginCommunication link;
        RecordingListener listener;
    };

    // Keeps the order of arrival. No messages give an empty string, which is how tests state that
    // nothing was sent.
    juce::String describe (const std::vector<juce::MemoryBlock>& messages)
    {
        juce::StringArray hexes;

        for (auto& m : messages)
            hexes.add (hex (m));

        return hexes.joinIntoString (" ");
    }

    // For answers from several members, whose order relative to one another is not fixed.
    juce::String describeSorted (const std::vector<juce::MemoryBlock>& messages)
    {
        juce::StringArray hexes;

        for (auto& m : messages)
            hexes.add (hex (m));

        hexes.sort (false);
        return hexes.joinIntoString (" ");
    }

    /** The first processor hosts the relay; later links connect to it. */
    bool waitForMembers (PluginProcessor& host, int count)
    {
        // Only the processor that owns the relay can be asked, so the argument has to be the one
        // constructed first. The count covers connections of every kind, including probes and
        // processors that are in no group.
        return waitForConnections (*host.getGroupLink(), count);
    }
} // namespace

//==============================================================================
TEST (GroupMessages, OutputVolumeBecomesTheGainTargetWithTheFloorAsSilence)
{
    PluginProcessor processor;

    // By the usual formula -50 dB would be a gain of about 0.0032, but the floor has to give
    // exactly 0. The next row is 10 to the power of -6/20, about 0.5012.
    const struct
    {
        float decibels, gain;
    } cases[] = { { -50.0f, 0.0f }, { -6.0f, 0.5011872f }, { 0.0f, 1.0f } };

    for (auto& c : cases)
    {
        setParameter (processor, ParameterIds::output, c.decibels);
        EXPECT_NEAR (processor.getOutputGainTarget(), c.gain, 1.0e-7f) << "output " << c.decibels << " dB";
    }
}

// Changes values both on the message thread and on another one, because the two take different
// paths to the link and both must stay silent.
TEST (GroupMessages, AnInstanceInNoGroupSendsNothing)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // These are the two names under which a processor without a group might send by mistake.
    Probe zero ("0"), unset ("");
    ASSERT_TRUE (waitForMembers (processor, 3));
    zero.settle();
    unset.settle();

    setParameter (processor, ParameterIds::direction, 0.5f);
    setParameter (processor, ParameterIds::output, -12.0f);
    std::thread ([&] { setParameter (processor, ParameterIds::direction, -0.5f); })
        .join();
    // The change made on the other thread would go out only from a later update, so silence means
    // nothing until the loop has run.
    TestHelpers::pumpMessages (300);

    EXPECT_EQ (describe (zero.listener.received), "") << "a value change in no group went out";
    EXPECT_EQ (describe (unset.listener.received), "");
}

// Two members already share their values when a third joins. The test follows the announcement,
// both members' answers, and what the newcomer reports to its host.
TEST (GroupMessages, ANewcomerAnnouncesItselfAndTakesOverTheMembersValuesAsHostGestures)
{
    PluginProcessor first, second, newcomer;

    // Set before the group is chosen, so these changes are not sent as they happen. The second
    // member can learn them only from the answer to its own announcement.
    setParameter (first, ParameterIds::direction, 0.25f);
    setParameter (first, ParameterIds::output, -6.0f);
    setParameter (first, ParameterIds::group, groupB);

    Probe probe ("2");
    // Three processors and the probe make four connections; which of them are in the group does
    // not matter yet.
    ASSERT_TRUE (waitForMembers (first, 4));

    setParameter (second, ParameterIds::group, groupB);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return rawValue (second, ParameterIds::direction) == 0.25f && rawValue (second, ParameterIds::output) == -6.0f; },
                                         waitTimeoutMs))
        << "the second member did not take over the first member's values";
    // Removes the second member's announcement and the answer to it, so that the list starts with
    // the newcomer's traffic.
    probe.settle();

    // Attached before the group changes, so the group choice itself is counted among the values
    // below.
    HostListenerRecorder host (newcomer);

    // Sent at once: the probe must see the announcement before any message is dispatched.
    setParameter (newcomer, ParameterIds::group, groupB);
    EXPECT_EQ (newcomer.getGroupIndex(), groupB);

    // Five is one announcement plus two answers from each of the two members.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return probe.listener.received.size() >= 5; },
                                         waitTimeoutMs));
    TestHelpers::pumpMessages (300);

    ASSERT_FALSE (probe.listener.received.empty());
    EXPECT_EQ (hex (probe.listener.received[0]), hex (request)) << "the announcement comes first";

    const auto outputAnswer = hex (valueMessage (1, -6.0f));
    const auto directionAnswer = hex (valueMessage (0, 0.25f));
    // Compares against literal bytes, so that a mistake in valueMessage cannot hide by appearing
    // on both sides of the later comparisons.
    EXPECT_EQ (outputAnswer, "01 00 00 00 c0 c0");
    juce::StringArray expected { hex (request), outputAnswer, outputAnswer, directionAnswer, directionAnswer };
    expected.sort (false);
    EXPECT_EQ (describeSorted (probe.listener.received), expected.joinIntoString (" "))
        << "each member answers once with output and direction, and nothing is echoed back";

    // Each member answers with its output before its direction; the members' answers may
    // interleave, so no prefix of what arrives may hold more directions than outputs.
    int outputsSoFar = 0, directionsSoFar = 0;

    // Starts at 1 to skip the announcement. Output, direction, output, direction passes; output,
    // direction, direction, output fails at the third, with two directions against one output.
    for (size_t i = 1; i < probe.listener.received.size(); ++i)
    {
        (hex (probe.listener.received[i]) == outputAnswer ? outputsSoFar : directionsSoFar)++;
        EXPECT_LE (directionsSoFar, outputsSoFar) << "a direction answer came before its member's output answer";
    }

    EXPECT_EQ (rawValue (newcomer, ParameterIds::direction), 0.25f);
    EXPECT_EQ (rawValue (newcomer, ParameterIds::output), -6.0f);
    // The parameter alone is not enough: the values derived from it, which the audio code uses,
    // must have followed too.
    EXPECT_EQ (newcomer.getPatternMixer().getTargetDirection(), 0.25f) << "the mixer did not follow the received direction";
    EXPECT_NEAR (newcomer.getOutputGainTarget(), 0.5011872f, 1.0e-7f) << "the gain did not follow the received output";

    EXPECT_EQ (host.count (Kind::begin), 2) << "one gesture per changed value; equal second answers make none";
    EXPECT_EQ (host.count (Kind::end), 2);
    EXPECT_EQ (host.count (Kind::value), 3) << "the group choice and the two received values";
}

// A processor that leaves announces itself under "0", yet processors in No Group must not treat
// that name as a group they belong to.
TEST (GroupMessages, LeavingForNoGroupAnnouncesUnderZeroAndNobodyAnswers)
{
    PluginProcessor leaver, bystander;
    // Never gets a group, so it stays at the default and would be the one to answer by mistake.
    bystander.prepareToPlay (48000.0, 512);
    setParameter (leaver, ParameterIds::group, groupB);

    Probe zero ("0"), two ("2");
    // Two processors and two probes.
    ASSERT_TRUE (waitForMembers (leaver, 4));
    zero.settle();
    two.settle();

    setParameter (leaver, ParameterIds::group, noGroup);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! zero.listener.received.empty(); },
                                         waitTimeoutMs));
    // An answer would come after the announcement, so the test keeps pumping once the announcement
    // is there.
    TestHelpers::pumpMessages (300);

    EXPECT_EQ (describe (zero.listener.received), hex (request)) << "only the announcement, and no answer from the bystander in no group";
    EXPECT_EQ (describe (two.listener.received), "");
    EXPECT_EQ (leaver.getGroupIndex(), 0);
}

// Sends messages to one member and reads the result in three places: the parameter values, the
// gestures shown to the host, and the traffic it sends back.
TEST (GroupMessages, ReceivedMessagesAreAppliedOnlyWhenTheyChangeAKnownValue)
{
    PluginProcessor member;
    setParameter (member, ParameterIds::group, groupB);
    setParameter (member, ParameterIds::direction, 0.25f);
    setParameter (member, ParameterIds::output, -6.0f);

    Probe probe ("2");
    ASSERT_TRUE (waitForMembers (member, 2));

    HostListenerRecorder host (member);

    // The rows build on one another, since the member is not reset between them: the direction of
    // -0.5 set by the fourth row is still expected in the fifth and sixth. The output of 12 is
    // limited to 0. The empty message reads as type 0 with value 0 and changes the direction once;
    // the three-byte one then reads as 0 again, which is no change.
    const struct
    {
        const char* what;
        juce::MemoryBlock message;
        float direction, output;
        int gestures;
    } cases[] = {
        { "an equal direction", valueMessage (0, 0.25f), 0.25f, -6.0f, 0 },
        { "type 3", valueMessage (3, 0.75f), 0.25f, -6.0f, 0 },
        { "type -1", valueMessage (-1, 0.75f), 0.25f, -6.0f, 0 },
        { "a new direction", valueMessage (0, -0.5f), -0.5f, -6.0f, 1 },
        { "a new output", valueMessage (1, -20.0f), -0.5f, -20.0f, 1 },
        { "an output beyond the range", valueMessage (1, 12.0f), -0.5f, 0.0f, 1 },
        { "an empty message, a direction of 0", {}, 0.0f, 0.0f, 1 },
        { "a direction without its value", bytes ({ 0x00, 0x00, 0x00 }), 0.0f, 0.0f, 0 },
    };

    for (auto& c : cases)
    {
        probe.listener.received.clear();
        // The recorder counts from its creation, so a row looks only at the difference.
        const int gesturesBefore = host.count (Kind::begin);

        probe.link.sendToGroup (c.message, "2");

        // The answers to a request show that everything sent before it was handled.
        probe.link.sendToGroup (request, "2");
        // A request brings back two messages, the output and the direction, even when the message
        // before it was ignored.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return probe.listener.received.size() >= 2; },
                                             waitTimeoutMs))
            << c.what;
        TestHelpers::pumpMessages (50);

        EXPECT_EQ (rawValue (member, ParameterIds::direction), c.direction) << c.what;
        EXPECT_EQ (rawValue (member, ParameterIds::output), c.output) << c.what;
        EXPECT_EQ (host.count (Kind::begin) - gesturesBefore, c.gestures) << c.what;
        // An exact comparison: an echo of the applied value would appear as a third message in
        // front of the two answers.
        EXPECT_EQ (describe (probe.listener.received), hex (valueMessage (1, c.output)) + " " + hex (valueMessage (0, c.direction)))
            << c.what << ": only the answers to the request may go out, never an echo";
    }

    EXPECT_EQ (host.count (Kind::begin), host.count (Kind::end)) << "every gesture must be complete";
}

// Shows when queued values leave and under which name: four are set on another thread while the
// group is 2, and the group becomes 3 before anything was pumped.
TEST (GroupMessages, OffThreadChangesGoOutInOrderAtTheNextUpdateUnderTheGroupThenCurrent)
{
    PluginProcessor member;
    setParameter (member, ParameterIds::group, groupB);

    Probe two ("2"), three ("3");
    ASSERT_TRUE (waitForMembers (member, 3));
    two.settle();
    three.settle();

    std::thread hostThread ([&] {
                                // These are exact in binary, so the encoded messages can be
                                // compared byte for byte.
                                for (auto v : { 0.125f, -0.375f, 0.625f, 1.0f })
                                    setParameter (member, ParameterIds::direction, v); });
    // Nothing pumps the loop between this join and the change of group, so the four values are
    // still waiting when the group changes.
    hostThread.join();

    // Queued, not sent: the group changes before the update runs.
    setParameter (member, ParameterIds::group, groupC);

    // Four values and the announcement.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return three.listener.received.size() >= 5; },
                                         waitTimeoutMs));
    TestHelpers::pumpMessages (200);

    // The change on the message thread first sends what was queued before it, under the group
    // now current, then relabels the link and announces it: nothing overtakes what came earlier.
    const juce::StringArray expectedMessages { hex (valueMessage (0, 0.125f)),
                                               hex (valueMessage (0, -0.375f)),
                                               hex (valueMessage (0, 0.625f)),
                                               hex (valueMessage (0, 1.0f)),
                                               hex (request) };
    const auto expected = expectedMessages.joinIntoString (" ");
    EXPECT_EQ (describe (three.listener.received), expected) << "the queued values in order, then the announcement";
    EXPECT_EQ (describe (two.listener.received), "") << "queued values must go out under the group current at sending";
}

// Values still waiting when their processor is destroyed must disappear with it.
TEST (GroupMessages, DestroyingAProcessorDropsItsQueuedMessagesUnsent)
{
    // A plain link is constructed first so that it owns the relay. If the member hosted it,
    // destroying the member would cut off the probe, and the silence would prove nothing.
    auto host = std::make_unique<InterPluginCommunication>();
    auto member = std::make_unique<PluginProcessor>();
    setParameter (*member, ParameterIds::group, groupB);

    Probe probe ("2");
    ASSERT_TRUE (waitForConnections (*host, 3));
    probe.settle();

    std::thread ([&] {
                     for (auto v : { 0.125f, 0.25f, 0.375f })
                         setParameter (*member, ParameterIds::direction, v); })
        .join();

    // Comes right after the join with no pump in between, so the three values have not been sent
    // yet. The pump below would run an update that had outlived the processor.
    member.reset();
    TestHelpers::pumpMessages (300);

    EXPECT_EQ (describe (probe.listener.received), "") << "messages still queued at destruction were sent";
}

//==============================================================================
TEST (GroupMessages, MembersChangedFromManyThreadsAtOnceEndOnTheLastValueSet)
{
    // Three members are changed from six threads and the message thread at once. Values in between
    // may win in any order; what is required is that all members agree on the last ones set after
    // the noise has ended.
    constexpr int numMembers = 3;
    std::vector<std::unique_ptr<PluginProcessor>> members;

    for (int i = 0; i < numMembers; ++i)
    {
        members.push_back (std::make_unique<PluginProcessor>());
        members.back()->prepareToPlay (48000.0, 256);
        setParameter (*members.back(), ParameterIds::group, groupA);
    }

    ASSERT_TRUE (waitForMembers (*members[0], numMembers));

    std::atomic<bool> stop { false };
    std::vector<std::thread> hostThreads;

    for (int i = 0; i < numMembers; ++i)
    {
        for (int t = 0; t < 2; ++t)
        {
            // Two threads per member, the first moving the direction and the second the output.
            // The indices are captured by value because the loops move on while the threads run.
            hostThreads.emplace_back ([&, i, t] {
                                          // Yields seeds 1, 2, 8, 9, 15 and 16, so the threads
                                          // draw different sequences that are the same in every
                                          // run.
                                          std::minstd_rand random ((unsigned) (i * 7 + t + 1));
                                          std::uniform_real_distribution<float> unit (0.0f, 1.0f);
                                          auto& p = *members[(size_t) i];

                                          // At most 400 changes half a millisecond apart, so a
                                          // thread runs for at least 200 ms unless it is stopped
                                          // earlier.
                                          for (int n = 0; n < 400 && ! stop.load(); ++n)
                                          {
                                              auto* parameter = p.parameters.getParameter (t == 0 ? ParameterIds::direction : ParameterIds::output);
                                              parameter->setValueNotifyingHost (unit (random));
                                              std::this_thread::sleep_for (std::chrono::microseconds (500));
                                          } });
        }
    }

    // The message thread changes values too while it relays and applies what arrives.
    std::minstd_rand random (99);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1500.0;

    // Alternates changes with short pumps for 1.5 seconds, so that received values are applied
    // while local ones are still being set.
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        members[(size_t) (random() % numMembers)]->parameters.getParameter (ParameterIds::direction)->setValueNotifyingHost (unit (random));
        TestHelpers::pumpMessages (2);
    }

    stop = true;

    for (auto& t : hostThreads)
        t.join();

    // Lets the queues drain first. A value left over from the random phase could otherwise arrive
    // after the final ones and overwrite them.
    TestHelpers::pumpMessages (500);

    // The last values: a direction set on a host thread (queued) and an output on the message thread.
    std::thread ([&] { setParameter (*members[1], ParameterIds::direction, -0.625f); })
        .join();
    // The two final values come from different members and take different paths, and they touch
    // different parameters, so neither can overwrite the other.
    setParameter (*members[2], ParameterIds::output, -12.0f);

    // Exact comparison works because a value travels between members as an unaltered float.
    const auto allOnLastValues = [&] {
        for (auto& m : members)
            if (rawValue (*m, ParameterIds::direction) != -0.625f || rawValue (*m, ParameterIds::output) != -12.0f)
                return false;
        return true;
    };

    EXPECT_TRUE (TestHelpers::pumpUntil (allOnLastValues, waitTimeoutMs)) << "a member did not end on the last value set";
}

//==============================================================================
TEST (GroupMessages, LeavingForNoGroupWithValuesQueuedMovesNoInstanceInNoGroup)
{
    // The group can be left on either thread, and in both cases it happens while values are still
    // waiting in the queue.
    for (const bool leaveOnHostThread : { false, true })
    {
        SCOPED_TRACE (leaveOnHostThread ? "left on the host's thread" : "left on the message thread");

        PluginProcessor leaver, bystander;
        bystander.prepareToPlay (48000.0, 512);
        setParameter (leaver, ParameterIds::group, groupB);

        Probe zero ("0");
        // Both processors and the probe.
        ASSERT_TRUE (waitForMembers (leaver, 3));
        zero.settle();

        HostListenerRecorder host (bystander);

        // Nothing is pumped until the leaver has left, so four values set in group 2 are still
        // queued when the group becomes 0. Sent under the group then current, they would go out as
        // "0".
        std::thread ([&] {
                         for (auto v : { 0.125f, -0.375f, 0.625f })
                             setParameter (leaver, ParameterIds::direction, v);
                         setParameter (leaver, ParameterIds::output, -12.0f);

                         if (leaveOnHostThread)
                             setParameter (leaver, ParameterIds::group, noGroup); })
            .join();

        if (! leaveOnHostThread)
            setParameter (leaver, ParameterIds::group, noGroup);

        // Read before any pumping: the group index must not wait for the update that sends the
        // messages.
        EXPECT_EQ (leaver.getGroupIndex(), noGroup) << "the group takes effect at once on every thread";

        // The announcement is the one message expected under "0", so its arrival shows that the
        // queue has been dealt with.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! zero.listener.received.empty(); },
                                             waitTimeoutMs));
        TestHelpers::pumpMessages (300);

        EXPECT_EQ (describe (zero.listener.received), hex (request)) << "a value went out under \"0\"";
        // Neither value has been touched on the bystander, so 0 is its starting value for both.
        EXPECT_EQ (rawValue (bystander, ParameterIds::direction), 0.0f) << "an instance in No Group moved";
        EXPECT_EQ (rawValue (bystander, ParameterIds::output), 0.0f) << "an instance in No Group moved";
        EXPECT_EQ (host.count (Kind::begin), 0);
    }
}

// Changes may arrive on the audio thread, where allocating can cause dropouts. The test counts
// allocations there, and then checks that no change was lost or merged.
TEST (GroupMessages, ValueChangesOnTheAudioThreadInAGroupAllocateNothingAndStillGoOutInOrder)
{
    PluginProcessor member;
    member.prepareToPlay (48000.0, 512);
    setParameter (member, ParameterIds::group, groupB);

    Probe probe ("2");
    ASSERT_TRUE (waitForMembers (member, 2));
    probe.settle();

    constexpr int numChanges = 300;
    // Climbs from about -0.993 at i = 0 to 1 at i = 299 in steps of 1/150, so no two neighbouring
    // changes are equal.
    const auto directionAt = [] (int i) { return -1.0f + 2.0f * (float) (i + 1) / (float) numChanges; };

    // The identifiers as the parameter tree hands them over, made before counting.
    const juce::String directionId (ParameterIds::direction), outputId (ParameterIds::output);
    // Starts at -1, so the check for 0 cannot pass unless the thread has stored its count.
    int64_t allocations = -1;

    std::thread audioThread ([&] {
                                 TestHelpers::ScopedAllocationCounter counter;

                                 for (int i = 0; i < numChanges; ++i)
                                 {
                                     // Calls the callback directly, so only its own work is
                                     // measured and not that of the parameter classes around it.
                                     member.parameterChanged (outputId, -0.1f * (float) i);
                                     member.parameterChanged (directionId, directionAt (i));
                                 }

                                 allocations = counter.getCount(); });
    audioThread.join();

    EXPECT_EQ (allocations, 0) << "parameterChanged allocated on the audio thread";

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return probe.listener.received.size() >= 2 * (size_t) numChanges; },
                                         waitTimeoutMs));
    TestHelpers::pumpMessages (100);

    // Exactly 600: the 300 changes to each parameter must go out singly, even though a later one
    // would make the earlier ones obsolete.
    ASSERT_EQ (probe.listener.received.size(), 2 * (size_t) numChanges);

    for (int i = 0; i < numChanges; ++i)
    {
        // Change i occupies places 2i and 2i + 1, the output first: change 5 is found at 10 and
        // 11.
        ASSERT_EQ (hex (probe.listener.received[(size_t) (2 * i)]), hex (valueMessage (1, -0.1f * (float) i))) << "change " << i;
        ASSERT_EQ (hex (probe.listener.received[(size_t) (2 * i + 1)]), hex (valueMessage (0, directionAt (i)))) << "change " << i;
    }
}

// Sends extreme floats to both parameters. Those that are not finite must leave no trace at all,
// and the finite ones must end inside the parameter's range; audio is then run to see that the
// processing stayed finite too.
TEST (GroupMessages, ReceivedValuesThatAreNoFiniteNumberAreIgnoredAndTheRestClamped)
{
    PluginProcessor member;
    member.prepareToPlay (48000.0, 512);
    setParameter (member, ParameterIds::group, groupB);
    setParameter (member, ParameterIds::direction, 0.25f);
    setParameter (member, ParameterIds::output, -6.0f);

    Probe probe ("2");
    ASSERT_TRUE (waitForMembers (member, 2));
    probe.settle();

    HostListenerRecorder host (member);

    // Copies the bit pattern unchanged, because a cast would convert the integer to a float of
    // that numeric value.
    const auto fromBits = [] (uint32_t bits) {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    };

    const struct
    {
        const char* what;
        float value;
    } cases[] = {
        { "a quiet NaN", fromBits (0x7fc00000) },
        { "a negative quiet NaN", fromBits (0xffc00000) },
        { "a signalling NaN", fromBits (0x7f800001) },
        { "a NaN with a payload", fromBits (0x7fc0dead) },
        { "a NaN of all ones", fromBits (0xffffffff) },
        { "+infinity", fromBits (0x7f800000) },
        { "-infinity", fromBits (0xff800000) },
        { "+1e30", 1.0e30f },
        { "-1e30", -1.0e30f },
        { "the smallest denormal", fromBits (0x00000001) },
        { "a negative denormal", fromBits (0x807fffff) },
    };

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (const int type : { 0, 1 })
    {
        const auto* id = type == 0 ? ParameterIds::direction : ParameterIds::output;
        auto* parameter = member.parameters.getParameter (id);
        const auto range = member.parameters.getParameterRange (id);

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (type == 0 ? "direction " : "output ") + c.what);

            // Each case starts away from both ends, so that a clamped value shows as a change.
            setParameter (member, id, type == 0 ? 0.25f : -6.0f);
            // Resetting the parameter is itself a change that goes out to the group. It has to
            // reach the probe before the list is cleared, or it would be taken for an echo.
            TestHelpers::pumpMessages (20);
            probe.listener.received.clear();

            const auto before = rawValue (member, id);
            const int gesturesBefore = host.count (Kind::begin);

            probe.link.sendToGroup (valueMessage (type, c.value), "2");
            // Sent after the value on the same link, so by the time the member answers it has
            // already handled the value.
            probe.link.sendToGroup (request, "2");
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return probe.listener.received.size() >= 2; },
                                                 waitTimeoutMs));
            TestHelpers::pumpMessages (50);

            const auto after = rawValue (member, id);
            EXPECT_TRUE (std::isfinite (after));
            EXPECT_GE (after, range.start);
            EXPECT_LE (after, range.end);

            if (std::isfinite (c.value))
            {
                // The parameter's own conversion limits the value and brings it to a legal step,
                // so the expectation needs no fixed bounds: 1e30 ends at the top of the range and
                // -1e30 at the bottom.
                EXPECT_EQ (after, range.convertFrom0to1 (parameter->convertTo0to1 (c.value))) << "a finite value is clamped";
            }
            else
            {
                EXPECT_EQ (after, before) << "a value that is no number changed the parameter";
                // Looks at gestures as well, since writing the same value back would leave the
                // parameter equal and still disturb the host.
                EXPECT_EQ (host.count (Kind::begin), gesturesBefore) << "a value that is no number made a gesture";
            }

            EXPECT_EQ (describe (probe.listener.received),
                       hex (valueMessage (1, rawValue (member, ParameterIds::output))) + " " + hex (valueMessage (0, rawValue (member, ParameterIds::direction))))
                << "only the answers to the request may go out, never an echo";

            // The second block also runs on whatever state the first one left in the processor.
            // The buffer is filled anew each time because processing overwrites it in place.
            for (int block = 0; block < 2; ++block)
            {
                juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 512);
                juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, 512);
                member.processBlock (buffer, midi);
            }

            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << "sample " << i;
        }
    }

    EXPECT_EQ (host.count (Kind::begin), host.count (Kind::end)) << "every gesture must be complete";

    // A group value that is no number names no group: nothing changes.
    for (auto v : { fromBits (0x7fc00000), fromBits (0x7f800000), fromBits (0xff800000) })
    {
        // Called directly so that the value reaches the processor as it is, without passing
        // through the parameter's range first.
        member.parameterChanged (ParameterIds::group, v);
        EXPECT_EQ (member.getGroupIndex(), groupB);
    }
}

// A host may destroy a plug-in on a thread of its own while the message thread is still handing it
// messages. Thirty rounds repeat this with the destruction shifted in time, and the test passes if
// the process survives.
TEST (GroupMessages, DestroyingAProcessorOnAnotherThreadWhileItsMessageThreadDeliversIsSafe)
{
    // Owns the relay for the whole test, so destroying a member never takes the connection away
    // from the sender.
    InterPluginCommunication relayHost;
    Probe sender ("2");
    ASSERT_TRUE (waitForConnections (relayHost, 2));

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        auto member = std::make_unique<PluginProcessor>();
        setParameter (*member, ParameterIds::group, groupB);
        // Gives the join time to go through, so the member is already receiving when the threads
        // start to compete.
        TestHelpers::pumpMessages (20);

        std::atomic<bool> destroyed { false };

        // The host's thread automates, so that queued messages are being sent, and then
        // destroys the instance at a point that moves from round to round.
        std::thread hostThread ([&] {
                                    // Runs through nine steps from -1 to 1 and starts over, so
                                    // consecutive values differ and each is a real change.
                                    for (int i = 0; i < 40; ++i)
                                        setParameter (*member, ParameterIds::direction, (float) (i % 9 - 4) / 4.0f);

                                    // Waits between 0 and 2700 microseconds, repeating after ten
                                    // rounds: round 7 waits 2100.
                                    std::this_thread::sleep_for (std::chrono::microseconds (300 * (round % 10)));
                                    member.reset();
                                    // Set only once the destructor has returned, so the loop below
                                    // keeps delivering during the whole destruction.
                                    destroyed = true; });

        // Meanwhile the message thread delivers values and requests from the group to it.
        for (int i = 0; ! destroyed.load(); ++i)
        {
            // Every fifth message is a request, which makes the member send from the message
            // thread; the others alternate between the two types with values from -0.3 to 0.3.
            sender.link.sendToGroup (i % 5 == 0 ? request : valueMessage (i % 2, (float) (i % 7) * 0.1f - 0.3f), "2");
            TestHelpers::pumpMessages (1);
        }

        hostThread.join();
        // Runs what was still queued for the destroyed member before the next round creates
        // another.
        TestHelpers::pumpMessages (10);
    }
}
