/*
 * Checks that restoring a saved state leaves a PluginProcessor usable, whatever bytes it is given.
 * Blocks are built as text by baseText and wrapped by blockOf, or come from getStateInformation,
 * and go into setStateInformation. The hostile cases and the mutation run time each restore under
 * a HangWatchdog and then pass the processor to expectSoundState, which looks at parameters, a new
 * save and audio. The fixtures compare restored values and the block saved afterwards byte for
 * byte. The last test does saving, restoring, resizing and audio at once. Parameters are addressed
 * by an index from 0 to 3 whose order parameterIds sets.
 */
#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "helpers/MessagePump.h"
#include "helpers/Noise.h"
#include "helpers/ParameterHelpers.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;
using TestHelpers::fillNoise;
using TestHelpers::rawValue;
using TestHelpers::setParameter;

// Saved state from outside: hostile blocks, a seeded mutation run, the blocks our own
// getStateInformation wrote, and saving, restoring, resizing and audio on their threads.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // This order is shared by Values, baseValueTexts and parameterNames in hostileCases. Changing
    // it in one place alone would pair values with the wrong parameters.
    const char* const parameterIds[] = { ParameterIds::direction, ParameterIds::output, ParameterIds::group, ParameterIds::sidebar };

    struct Values
    {
        float direction, output, group, sidebar;

        // Any index other than 0, 1 or 2 gives sidebar, so callers have to stay within 0 to 3.
        float operator[] (int i) const { return i == 0 ? direction : i == 1 ? output
                                                                 : i == 2   ? group
                                                                            : sidebar; }

        // Returns a changed copy, so one expectation can be derived from another: fromBase.with
        // (1, 0.0f) is -0.5, 0, 2, 1, and fromBase itself stays as it was. The conditional
        // expression picks the member to assign to, in the same index order as operator[].
        Values with (int i, float v) const
        {
            auto copy = *this;
            (i == 0 ? copy.direction : i == 1 ? copy.output
                                   : i == 2   ? copy.group
                                              : copy.sidebar) = v;
            return copy;
        }
    };

    // The values a processor holds before each hostile restore, and those the base block
    // sets: each differs from the other and from the parameter's default.
    const Values before { 0.25f, -3.0f, 1.0f, 0.0f };
    const Values fromBase { -0.5f, -6.0f, 2.0f, 1.0f };

    // Wraps text in the binary layout the framework uses for XML state: four marker bytes, the
    // text length as a little-endian int, the text and a zero byte. The length leaves out the
    // zero, so a block is 9 bytes longer than its text. writeInt puts the low byte first, which
    // gives the bytes 56 43 32 21 that the literal blocks below start with.
    juce::MemoryBlock blockOf (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** The state text our getStateInformation writes, with the given value texts and any
        extra root attributes or children. */
    using ValueTexts = std::array<std::string, 4>;
    // Ordered by parameter index (direction, output, group, sidebar), not by position in the text,
    // where group comes before output.
    const ValueTexts baseValueTexts { "-0.5", "-6.0", "2.0", "1.0" };

    // rootExtra goes straight behind the UIsize attribute, so it has to bring its own leading
    // space. childrenExtra follows the four parameters, so a PARAM in it comes after the one with
    // the same id and can test what a second entry does.
    std::string baseText (const ValueTexts& values = baseValueTexts, const std::string& rootExtra = {}, const std::string& childrenExtra = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters UIsize=\"333\"" + rootExtra + ">"
               + "<PARAM id=\"param_direction\" value=\"" + values[0] + "\"/>"
               + "<PARAM id=\"param_group\" value=\"" + values[2] + "\"/>"
               + "<PARAM id=\"param_output\" value=\"" + values[1] + "\"/>"
               + "<PARAM id=\"param_sidebar\" value=\"" + values[3] + "\"/>"
               + childrenExtra + "</parameters>";
    }

    std::string baseTextWith (int parameter, const std::string& valueText)
    {
        auto values = baseValueTexts;
        values[(size_t) parameter] = valueText;
        return baseText (values);
    }

    std::string repeated (const std::string& s, int times)
    {
        std::string result;
        result.reserve (s.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            result += s;

        return result;
    }

    void setAll (PluginProcessor& processor, const Values& v)
    {
        for (int i = 0; i < 4; ++i)
            setParameter (processor, parameterIds[i], v[i]);
    }

    /** Aborts the whole run when one restore takes longer than a generous bound: a hang
        would otherwise hold the suite until CTest's time-out. */
    class HangWatchdog
    {
    public:
        // The thread starts watching as soon as it is constructed, before the first call of time.
        // Until then running is false and the watcher has nothing to measure.
        explicit HangWatchdog (double boundSeconds)
            : thread ([this, boundSeconds] { watch (boundSeconds); })
        {
        }

        ~HangWatchdog()
        {
            {
                // The flag is set under the mutex, so the watcher either sees it before it waits
                // or is already waiting when the notification comes. The lock is released before
                // join, since the watcher needs the mutex to leave its loop.
                const std::lock_guard<std::mutex> lock (mutex);
                finished = true;
            }
            wake.notify_all();
            thread.join();
        }

        /** Runs fn and gives the seconds it took. */
        template <typename Fn>
        double time (const std::string& what, Fn&& fn)
        {
            {
                // The watcher reads these fields from its own thread, so they change together
                // under the lock. The lock is given up before fn runs; otherwise the watcher could
                // not look at the clock while fn hangs.
                const std::lock_guard<std::mutex> lock (mutex);
                current = what;
                started = std::chrono::steady_clock::now();
                running = true;
            }

            // Taken after the lock is released, so the time returned covers fn and not a wait for
            // the watcher.
            const auto t0 = std::chrono::steady_clock::now();
            fn();
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

            const std::lock_guard<std::mutex> lock (mutex);
            running = false;
            return seconds;
        }

    private:
        void watch (double boundSeconds)
        {
            std::unique_lock<std::mutex> lock (mutex);

            while (! finished)
            {
                // Waiting releases the mutex, and time does not notify, so a hang is found by
                // waking about every 100 ms. Early wake-ups do no harm because both conditions are
                // checked again.
                wake.wait_for (lock, std::chrono::milliseconds (100));

                if (running && std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() > boundSeconds)
                {
                    std::fprintf (stderr, "HANG: setStateInformation has not returned after %.0f s on \"%s\"\n", boundSeconds, current.c_str());
                    std::fflush (stderr);
                    // A failed expectation could not end the run here, because the thread that
                    // would have to return is the one stuck in fn.
                    std::abort();
                }
            }
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::string current;
        std::chrono::steady_clock::time_point started;
        bool running = false, finished = false;
        // Declared last on purpose: members are constructed in the order of declaration, and watch
        // uses the mutex, the condition variable and the flags from its first moment.
        std::thread thread;
    };

    /** The first sample of channel 0 that is not finite, or -1. */
    int firstNonFiniteSample (PluginProcessor& processor, int numSamples, juce::Random& random)
    {
        // Fresh noise goes in for each call, so a sample that is not finite comes from the
        // processor's state and not from the input. The block is also processed for its effect, as
        // it moves the processor on by numSamples.
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::MidiBuffer midi;
        fillNoise (buffer, random);
        processor.processBlock (buffer, midi);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (buffer.getSample (0, i)))
                return i;

        return -1;
    }

    /** What every restore must leave: finite parameters inside their ranges, a state that
        saves and reads back, and finite audio. */
    void expectSoundState (PluginProcessor& processor, juce::Random& random, const std::string& what)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto value = rawValue (processor, parameterIds[i]);
            const auto& range = processor.parameters.getParameterRange (parameterIds[i]);
            EXPECT_TRUE (std::isfinite (value)) << parameterIds[i] << " is " << value << " after " << what;
            // A NaN fails this check too, since any comparison with it is false.
            EXPECT_TRUE (value >= range.start && value <= range.end) << parameterIds[i] << " is " << value << " after " << what;
        }

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        // Stops this function before the null pointer is used below; the calling test carries on.
        ASSERT_NE (xml, nullptr) << "getStateInformation gives no readable block after " << what;

        for (auto* id : parameterIds)
        {
            const auto* child = xml->getChildByAttribute ("id", id);
            ASSERT_NE (child, nullptr) << id << " is missing from the saved state after " << what;
            // Reads the text that was saved and not the live parameter, as the two can differ: a
            // bad text could stay in the state tree while the parameter is fine. A missing value
            // attribute reads as 0 and passes.
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << id << " is saved as " << child->getStringAttribute ("value") << " after " << what;
        }

        EXPECT_EQ (firstNonFiniteSample (processor, 64, random), -1) << "processBlock gives a sample that is not finite after " << what;
    }

    struct HostileCase
    {
        std::string name;
        std::string block; // the bytes: GoogleTest keeps its cases past the framework's leak check
        Values expected;
    };

    // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case,
    // where it would otherwise dump the bytes of the struct.
    void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.name; }

    // Copies with an explicit size, because the header and the end of a block contain zero bytes
    // at which a plain C string would stop.
    std::string bytesOf (const std::string& text)
    {
        const auto block = blockOf (text);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    std::vector<HostileCase> hostileCases()
    {
        std::vector<HostileCase> cases;
        // Parts of the test names, in the order of parameterIds. GoogleTest accepts letters,
        // digits and underscores in the name of a parameterised test, so the ids and the value
        // texts themselves are not used.
        const char* const parameterNames[] = { "Direction", "Output", "Group", "Sidebar" };

        // A value that is not a finite number is ignored: the parameter keeps its value, the
        // rest of the block is taken. "1e99999999999" overflows the framework's number
        // reader; it is beyond any double, like "inf".
        const struct
        {
            const char* name;
            const char* text;
        } notFinite[] = {
            { "nan", "nan" },
            { "NaN", "NaN" },
            { "MinusNan", "-nan" },
            { "PlusNan", "+nan" },
            { "NanWithPayload", "nan(0x1)" },
            { "SpacedNan", " NAN" },
            { "Inf", "inf" },
            { "MinusInf", "-inf" },
            { "HugeExponent", "1e99999999999" },
            { "MinusHugeExponent", "-1e99999999999" },
        };

        // Gives 40 cases, ten texts for each of four parameters. With "nan" for output the
        // expected values are -0.5, -3, 2, 1: output keeps the -3 from before, and the rest come
        // from the block.
        for (int p = 0; p < 4; ++p)
            for (const auto& v : notFinite)
                cases.push_back ({ std::string (v.name) + "In" + parameterNames[p], bytesOf (baseTextWith (p, v.text)), fromBase.with (p, before[p]) });

        // A parameter keeps what the block has set so far.
        cases.push_back ({ "NanAfterAValueOfTheSameParameter", bytesOf (baseText (baseValueTexts, {}, "<PARAM id=\"param_direction\" value=\"nan\"/>")), fromBase });
        // The second output entry has no value and puts the parameter at 0, and the "-nan" after
        // it is ignored. The result is therefore 0, neither the -6 set earlier in the block nor
        // the -3 from before.
        cases.push_back ({ "NanAfterAMissingValue", bytesOf (baseText (baseValueTexts, {}, "<PARAM id=\"param_output\"/><PARAM id=\"param_output\" value=\"-nan\"/>")), fromBase.with (1, 0.0f) });

        // Finite values, however far out, are clamped as before.
        cases.push_back ({ "TinyByHugeExponentIsZero", bytesOf (baseTextWith (0, "1e-99999999999")), fromBase.with (0, 0.0f) });
        // 1e39 fits a double but not a float, whose largest value is about 3.4e38. It has to end
        // at 1, the top of the direction range, and not be treated like infinity, which would
        // leave the old value.
        cases.push_back ({ "BeyondFloatIsClamped", bytesOf (baseTextWith (0, "1e39")), fromBase.with (0, 1.0f) });
        cases.push_back ({ "NegativeBeyondFloatIsClamped", bytesOf (baseTextWith (1, "-1e39")), fromBase.with (1, -50.0f) });
        // The exponent is as large as in the refused "1e99999999999", but zero times any power is
        // zero, so this counts as a finite value and is taken.
        cases.push_back ({ "HugeExponentWithZeroMantissa", bytesOf (baseTextWith (1, "0e99999999999")), fromBase.with (1, 0.0f) });

        // Texts the framework's parser reads past the end of, loops on or recurses too deep into.
        cases.push_back ({ "CutOffUtf8InAttribute", bytesOf ("<a b=\"\xf0\x9f\x98"), before });
        // The byte f0 announces a four-byte character and just three bytes are there. The header
        // gives 9, the exact text length, and the 17 bytes are 8 of header plus those 9, so no
        // zero byte stops a reader that runs on. The size is passed explicitly because the header
        // contains zeros.
        cases.push_back ({ "CutOffUtf8InAttributeWithoutTheZeroByte", std::string ("\x56\x43\x32\x21\x09\x00\x00\x00<a b=\"\xf0\x9f\x98", 17), before });
        cases.push_back ({ "CutOffCharacterReference", bytesOf ("<a>&#x1"), before });
        cases.push_back ({ "CutOffDecimalReference", bytesOf ("<a b=\"&#12"), before });
        cases.push_back ({ "ProcessingInstructionBeforeText", bytesOf ("<a><?x?>b</a>"), before });
        cases.push_back ({ "ProcessingInstructionInsideTheState", bytesOf (baseText (baseValueTexts, {}, "<?x?>b")), before });
        cases.push_back ({ "NestedThirtyThousandLevels", bytesOf (repeated ("<a>", 30000) + repeated ("</a>", 30000)), before });
        // The text has 5000 times 7, or 35000 bytes, less than the 60000 bytes of children that
        // ManyChildren gets accepted with. Size cannot be the reason for refusing it, so the depth
        // has to be.
        cases.push_back ({ "NestedFiveThousandLevelsWithinTheSizeLimit", bytesOf (repeated ("<a>", 5000) + repeated ("</a>", 5000)), before });
        // With the root element this is 65 levels. AsDeepAsTheLimitAllows below has 63 inside the
        // root, 64 in all, and is accepted, so the two cases pin the limit from both sides.
        cases.push_back ({ "OneLevelBeyondTheDepthLimit", bytesOf (baseText (baseValueTexts, {}, repeated ("<a>", 64) + repeated ("</a>", 64))), before });
        cases.push_back ({ "NestedAMillionLevels", bytesOf (repeated ("<a>", 1000000) + repeated ("</a>", 1000000)), before });
        cases.push_back ({ "NestedAMillionLevelsUnclosed", bytesOf (repeated ("<a>", 1000000)), before });
        // The header claims 0x7fffffff bytes of text while 9 follow, so a reader that trusts the
        // length would leave the data.
        cases.push_back ({ "LengthBeyondTheData", std::string ("\x56\x43\x32\x21\xff\xff\xff\x7f<a b=\"\xf0\x9f\x98", 17), before });
        // The root already has UIsize="333", so this makes the attribute appear twice. The whole
        // block is refused and not just the second attribute.
        cases.push_back ({ "RepeatedAttribute", bytesOf (baseText (baseValueTexts, " UIsize=\"400\"")), before });
        cases.push_back ({ "UnknownEntity", bytesOf (baseText (baseValueTexts, " x=\"&bogus;\"")), before });
        // If the entity were expanded, it would bring in a PARAM that sets direction to nan.
        cases.push_back ({ "EntityFromADocumentType", bytesOf ("<!DOCTYPE p [<!ENTITY e \"<PARAM id='param_direction' value='nan'/>\">]><parameters>&e;</parameters>"), before });
        cases.push_back ({ "ReferenceToNoCharacter", bytesOf (baseText (baseValueTexts, " x=\"&#xffffffff;\"")), before });
        cases.push_back ({ "ControlCharacter", bytesOf (baseText (baseValueTexts, " x=\"\x01\"")), before });
        // The bytes c0 bc are a two-byte form of the character 3c, "<", which UTF-8 requires to be
        // written as one byte.
        cases.push_back ({ "OverlongUtf8", bytesOf (baseText (baseValueTexts, " x=\"\xc0\xbc\"")), before });
        // The comment alone holds 1048576 spaces. The state behind it is the valid base text, so
        // the length is what gets the block refused.
        cases.push_back ({ "TextBeyondTheSizeLimit", bytesOf ("<!--" + std::string (1 << 20, ' ') + "-->" + baseText()), before });

        // Within the limits, even the widest states are read promptly and their values taken.
        std::string manyAttributes;

        for (int i = 0; i < 5000; ++i)
            manyAttributes += " a" + std::to_string (i) + "=\"\"";

        cases.push_back ({ "ManyRootAttributes", bytesOf (baseText (baseValueTexts, manyAttributes)), fromBase });
        cases.push_back ({ "ManyChildren", bytesOf (baseText (baseValueTexts, {}, repeated ("<x/>", 15000))), fromBase });
        cases.push_back ({ "AsDeepAsTheLimitAllows", bytesOf (baseText (baseValueTexts, {}, repeated ("<a>", 63) + repeated ("</a>", 63))), fromBase });

        return cases;
    }

    // Kept outside the fixture because GoogleTest makes a new fixture object for every case, and
    // the maximum has to last until TearDownTestSuite prints it after the last one.
    double slowestHostileRestore = 0.0;
    std::string slowestHostileCase;
}

//==============================================================================
class HostileStateBlock : public ::testing::TestWithParam<HostileCase>
{
public:
    static void TearDownTestSuite()
    {
        std::printf ("[ STATE    ] slowest hostile restore: %.1f ms (%s)\n", slowestHostileRestore * 1000.0, slowestHostileCase.c_str());
    }
};

TEST_P (HostileStateBlock, ChangesNothingButValidValuesAndLeavesTheProcessorSound)
{
    const auto& c = GetParam();
    juce::Random random (15);

    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    // Moves the processor away from its defaults, so that a parameter that was left alone can be
    // told from one that was reset or set by the block.
    setAll (processor, before);

    double seconds = 0.0;
    {
        // The inner scope ends the watchdog and joins its thread before the checks, so the 30
        // seconds apply to the restore alone.
        HangWatchdog watchdog (30.0);
        seconds = watchdog.time (c.name, [&] { processor.setStateInformation (c.block.data(), (int) c.block.size()); });
    }

    if (seconds > slowestHostileRestore)
    {
        slowestHostileRestore = seconds;
        slowestHostileCase = c.name;
    }

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (rawValue (processor, parameterIds[i]), c.expected[i], 1.0e-5f) << parameterIds[i];

    expectSoundState (processor, random, c.name);

    // Whatever the block did to the smoothers, a later valid state and one ramp give finite audio.
    const auto valid = blockOf (baseText());
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    // 10 ms at 48 kHz are 480 samples, so this block has 544 and reaches 64 samples past the ramp.
    // The block after it then starts from settled values.
    const int rampAndABit = (int) (0.01 * sampleRate) + 64;
    EXPECT_EQ (firstNonFiniteSample (processor, rampAndABit, random), -1) << "not finite after a later valid state";
    EXPECT_EQ (firstNonFiniteSample (processor, 64, random), -1) << "not finite one ramp after a later valid state";
}

// hostileCases runs when the tests are registered, before any of them starts. The names it gives
// have to be unique, as GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P (SavedState,
                          HostileStateBlock,
                          ::testing::ValuesIn (hostileCases()),
                          [] (const ::testing::TestParamInfo<HostileCase>& caseInfo) { return caseInfo.param.name; });

//==============================================================================
TEST (SavedStateMutation, MutatedRealBlocksLeaveTheProcessorSound)
{
    // A few seconds of mutations of a real block: byte flips, cuts, copies and the tokens that
    // steer a parser into its corners.
    const std::vector<std::string> tokens {
        "<",
        ">",
        "/>",
        "</",
        "=",
        "\"",
        "'",
        "&",
        ";",
        "&#x",
        "&#",
        "&amp;",
        "<?",
        "?>",
        "<!--",
        "-->",
        "<![CDATA[",
        "]]>",
        "<!DOCTYPE",
        "nan",
        "-nan",
        "inf",
        "1e99999999999",
        "1e-400",
        "\xf0\x9f\x98",
        "\xc3",
        "<PARAM id=\"param_direction\" value=\"",
        "<PARAM id=\"param_output\" value=\"",
        "param_group",
        "value",
        " ",
        std::string (1, '\0'),
        "<a>",
        "</a>",
    };

    // The starting block comes from a separate processor, so the one under test has not seen these
    // values before the first mutation.
    juce::MemoryBlock real;
    {
        PluginProcessor source;
        setAll (source, fromBase);
        source.parameters.state.setProperty ("UIsize", 333, nullptr);
        source.getStateInformation (real);
    }

    // Cuts off the 8 header bytes and the final zero, 9 bytes in all. blockOf later adds both
    // again with a length that fits the mutated text.
    const std::string realText (static_cast<const char*> (real.getData()) + 8, real.getSize() - 9);

    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    // The seed is fixed, so run n gets the same mutation each time, while the number of runs
    // depends on the machine's speed. The noise for the audio check draws from the same generator,
    // so changing its use changes all later mutations.
    juce::Random random (1501);
    HangWatchdog watchdog (30.0);
    double slowest = 0.0;
    int runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (3);

    // Stops at the first failure, since the same processor is used throughout and its state would
    // carry over into the reports of later runs.
    while (std::chrono::steady_clock::now() < end && ! HasFailure())
    {
        auto text = realText;

        for (int m = 1 + random.nextInt (4); --m >= 0;)
        {
            // The position may equal the size, so that text can also be added at the end; the
            // cases that write to a single byte therefore check it first. The + 1 also keeps the
            // argument of nextInt above zero once a cut has left the text empty.
            const auto at = (size_t) random.nextInt ((int) text.size() + 1);

            switch (random.nextInt (6))
            {
                case 0:
                    if (at < text.size())
                        text[at] = (char) random.nextInt (256);
                    break;
                case 1:
                    text.insert (at, tokens[(size_t) random.nextInt ((int) tokens.size())]);
                    break;
                case 2:
                    // Removes up to 15 bytes. A count that reaches past the end is shortened by
                    // erase, and a position at the end is allowed.
                    text.erase (at, (size_t) random.nextInt (16));
                    break;
                case 3:
                    // Copies up to 39 bytes from anywhere in the text, which can repeat attributes
                    // or open tags without closing them. substr makes its own copy before the text
                    // is changed.
                    text.insert (at, text.substr ((size_t) random.nextInt ((int) text.size() + 1), (size_t) random.nextInt (40)));
                    break;
                case 4:
                    text.resize (at);
                    break;
                default:
                    if (at < text.size())
                        text[at] ^= (char) (1 << random.nextInt (8));
                    break;
            }
        }

        auto block = blockOf (text);

        // Now and then a header whose length disagrees with the data.
        if (random.nextInt (8) == 0)
        {
            // Gives 0 up to 15 more than the text size, so the header can claim too little as well
            // as too much.
            const auto length = random.nextInt ((int) text.size() + 16);
            auto* header = static_cast<uint8_t*> (block.getData());

            // Writes the length over bytes 4 to 7, low byte first: 300, or 0x12c, becomes 2c 01 00
            // 00.
            for (int b = 0; b < 4; ++b)
                header[4 + b] = (uint8_t) (length >> (8 * b));
        }

        // In about one run of eight, fewer bytes may be passed than the block has, down to none. A
        // cut inside the first 8 bytes leaves an incomplete header.
        const auto size = random.nextInt (8) == 0 ? random.nextInt ((int) block.getSize() + 1) : (int) block.getSize();
        const auto name = "mutation " + std::to_string (runs);
        slowest = std::max (slowest, watchdog.time (name, [&] { processor.setStateInformation (block.getData(), size); }));
        expectSoundState (processor, random, name + ": " + text);
        ++runs;
    }

    std::printf ("[ STATE    ] %d mutated blocks, slowest restore %.1f ms\n", runs, slowest * 1000.0);
    // Guards against a run that passes because it hardly tested anything, for instance when
    // restores have become very slow.
    EXPECT_GT (runs, 100);
}

//==============================================================================
TEST (SavedStateFixtures, BlocksWrittenBeforeLoadAsTheyAlwaysDid)
{
    // Blocks our getStateInformation wrote (with and without the editor's height) and other
    // well-formed states, with what restoring them into an instance at direction 0.25 and
    // output -3 dB gave, and the block that instance then saved (empty: the same block). The
    // blocks leave out their last byte, the zero after the text.
    const struct
    {
        const char* name;
        // Built from literals with the s suffix, which keeps the zero bytes of the length field.
        // Without it the string would end at the first zero, inside the header.
        std::string block;
        Values expected;
        // The UIsize property after the restore. Empty means that the root has no such property,
        // since a missing one converts to an empty string.
        const char* uiSize;
        std::string resaved;
    } fixtures[] = {
        { "AFreshInstance",
          "\x56\x43\x32\x21\xdb\x00\x00\x00"
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"0.0\"/><PARAM id=\"param_group\" value=\"0.0\"/><PARAM id=\"param_output\" value=\"0.0\"/><PARAM id=\"param_sidebar\" value=\"1.0\"/></parameters>"s,
          { 0.0f, 0.0f, 0.0f, 1.0f },
          "",
          {} },
        { "EditedWithTheEditorHeight",
          "\x56\x43\x32\x21\xf9\x00\x00\x00"
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters UIsize=\"333\"><PARAM id=\"param_direction\" value=\"-0.75\"/><PARAM id=\"param_group\" value=\"3.0\"/><PARAM id=\"param_output\" value=\"-12.29999923706055\"/><PARAM id=\"param_sidebar\" value=\"0.0\"/></parameters>"s,
          { -0.75f, -12.299999237f, 3.0f, 0.0f },
          "333",
          {} },
        { "RootWithAnotherTagAndExtraAttributes",
          "\x56\x43\x32\x21\xfa\x00\x00\x00"
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <somethingElse UIsize=\"450\" extra=\"x\"><PARAM id=\"param_output\" value=\"-20.0\"/><PARAM id=\"param_direction\" value=\"0.5\"/><PARAM id=\"param_group\" value=\"0.0\"/><PARAM id=\"param_sidebar\" value=\"1.0\"/></somethingElse>"s,
          { 0.5f, -20.0f, 0.0f, 1.0f },
          "450",
          {} },
        { "WrittenByHand",
          "\x56\x43\x32\x21\x38\x01\x00\x00"
          "<!-- saved by hand -->\n<parameters>\n  <PARAM id='param_direction' value = '&#45;0.5'/>\n  <PARAM id=\"param_output\" value=\" -6.5\"><![CDATA[text]]>more text</PARAM>\n  <PARAM id=\"param_unknown\" value=\"3\"/>\n  <PARAM id=\"param_sidebar\" value=\"0\"/>\n  <PARAM id=\"param_sidebar\" value=\"1\"/>\n</parameters>\n<?trailing pi?>\n"s,
          { -0.5f, -6.5f, 0.0f, 1.0f },
          "",
          "\x56\x43\x32\x21\x1a\x01\x00\x00"
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"-0.5\"/><PARAM id=\"param_output\" value=\" -6.5\"/><PARAM id=\"param_unknown\" value=\"3\"/><PARAM id=\"param_sidebar\" value=\"0\"/><PARAM id=\"param_sidebar\" value=\"1\"/><PARAM id=\"param_group\"/></parameters>"s },
        { "ValuesThatAreNoNumbersOrOutOfRange",
          "\x56\x43\x32\x21\xb5\x00\x00\x00"
          "<parameters><PARAM id=\"param_direction\" value=\"abc\"/><PARAM id=\"param_output\" value=\"1e39\"/><PARAM id=\"param_group\" value=\"2.6\"/><PARAM id=\"param_sidebar\" value=\"0.4\"/></parameters>"s,
          { 0.0f, 0.0f, 3.0f, 0.0f },
          "",
          "\x56\x43\x32\x21\xdb\x00\x00\x00"
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"abc\"/><PARAM id=\"param_output\" value=\"0.0\"/><PARAM id=\"param_group\" value=\"3.0\"/><PARAM id=\"param_sidebar\" value=\"0.0\"/></parameters>"s },
        { "ReferencesAndBinaryAttributes",
          "\x56\x43\x32\x21\xcb\x00\x00\x00"
          "<parameters><PARAM id=\"param_direction\" value=\"0x10\"/><PARAM id=\"param_output\" value=\"-1.5e1\"/><PARAM id=\"param_group\" value=\"&#x34;\"/><PARAM id=\"param_sidebar\" value=\"1.0\" base64:x=\"AAAA\"/></parameters>"s,
          { 0.0f, -15.0f, 4.0f, 1.0f },
          "",
          "\x56\x43\x32\x21\xed\x00\x00\x00"
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"0x10\"/><PARAM id=\"param_output\" value=\"-1.5e1\"/><PARAM id=\"param_group\" value=\"4\"/><PARAM id=\"param_sidebar\" value=\"1.0\" base64:x=\"AAAA\"/></parameters>"s },
    };

    // The expected values also record rounding and repeats: "2.6" gives group 3, "0.4" gives
    // sidebar 0, and of two sidebar entries with 0 and 1 the later one wins. A text such as "abc"
    // gives 0 but is saved again unchanged, which is why some fixtures list a separate resaved
    // block.
    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.name);

        PluginProcessor processor;
        setParameter (processor, ParameterIds::direction, 0.25f);
        setParameter (processor, ParameterIds::output, -3.0f);
        const auto block = f.block + '\0';
        processor.setStateInformation (block.data(), (int) block.size());

        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (rawValue (processor, parameterIds[i]), f.expected[i], 1.0e-6f) << parameterIds[i];

        EXPECT_EQ (processor.parameters.state.getProperty ("UIsize").toString(), juce::String (f.uiSize));

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto expectedBlock = (f.resaved.empty() ? f.block : f.resaved) + '\0';
        // Compares the header as well, so a resaved fixture needs the right length in its bytes 4
        // to 7 whenever its text is edited.
        EXPECT_EQ (std::string (static_cast<const char*> (saved.getData()), saved.getSize()), expectedBlock);
    }
}

//==============================================================================
TEST (SavedStateThreads, SavingRestoringResizingAndAudioRunTogether)
{
    // A host saving on one thread and restoring on another while the editor is dragged on the
    // message thread and audio runs: under ThreadSanitizer this must give no report.
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, 256);

    // Both blocks are finished before the threads start and are just read afterwards, so the
    // restorer needs no lock for them. They differ in direction, output, sidebar and UIsize, so
    // that alternating them makes real changes.
    juce::MemoryBlock blocks[2];
    {
        PluginProcessor source;
        setAll (source, { -0.5f, -6.0f, 0.0f, 1.0f });
        source.parameters.state.setProperty ("UIsize", 333, nullptr);
        source.getStateInformation (blocks[0]);
        setAll (source, { 0.75f, -20.0f, 0.0f, 0.0f });
        source.parameters.state.setProperty ("UIsize", 500, nullptr);
        source.getStateInformation (blocks[1]);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // Checked before any thread exists: returning from the test with a thread not yet joined would
    // terminate the program.
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, unreadableSaves { 0 }, restores { 0 }, audioBlocks { 0 };

    std::thread audio ([&] {
        // The buffer and the generator belong to this thread, so what is shared with the others is
        // the processor and the atomic counters.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            fillNoise (buffer, random);
            processor.processBlock (buffer, midi);
            ++audioBlocks;
        } });

    std::thread saver ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            if (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) == nullptr)
                ++unreadableSaves;

            ++saves;
        } });

    std::thread restorer ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& block = blocks[i % 2];
            processor.setStateInformation (block.getData(), (int) block.getSize());
            ++restores;
        } });

    const auto end = juce::Time::getMillisecondCounterHiRes() + 2000.0;

    for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
    {
        // Steps through heights from 300 to 999: 300, 337, 374 and so on, falling back to 303 at i
        // = 19. Successive sizes differ, so each call is a real resize.
        const int height = 300 + (i * 37) % 700;
        editor->setSize ((int) ((float) height * 1.8f), height);
        // This thread is the message thread, so callbacks that the other threads post can run only
        // while it pumps.
        TestHelpers::pumpMessages (1);
    }

    stop = true;
    audio.join();
    saver.join();
    restorer.join();
    // Delivers what the threads posted before they ended, while the editor still exists to receive
    // it.
    TestHelpers::pumpMessages (50);
    // An editor has to be deleted before the processor it belongs to.
    editor.reset();

    std::printf ("[ STATE    ] %d saves, %d restores, %d audio blocks\n", saves.load(), restores.load(), audioBlocks.load());
    // The three counts show that each thread got to work, without which the last check would prove
    // nothing.
    EXPECT_GT (saves.load(), 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (audioBlocks.load(), 0);
    EXPECT_EQ (unreadableSaves.load(), 0) << "a state saved while another was restored could not be read back";
}
