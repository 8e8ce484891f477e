#include "VirtualDisplay.h"
#include "helpers/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

// Loads the built VST3 and LV2 bundles through the framework's plug-in hosting, the way a DAW
// does, and checks what a DAW relies on. Every case runs once per format.
namespace
{
    constexpr const char* pluginName = "ORVIX Duplexa Pattern";
    constexpr const char* manufacturerName = "Quorvane";
    constexpr const char* versionString = "1.1.0";

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    enum class Format
    {
        vst3,
        lv2
    };

    void PrintTo (Format format, std::ostream* os)
    {
        *os << (format == Format::vst3 ? "VST3" : "LV2");
    }

    std::string formatLabel (const ::testing::TestParamInfo<Format>& info)
    {
        return info.param == Format::vst3 ? "VST3" : "LV2";
    }

    juce::File vst3Bundle() { return juce::File (DUPLEXA_VST3_BUNDLE); }
    juce::File lv2Bundle() { return juce::File (DUPLEXA_LV2_BUNDLE); }

    // The framework's LV2 host finds bundles by URI in ~/.lv2 only; HOME is the test's own.
    juce::File installedLv2Bundle()
    {
        return juce::File ("~/.lv2").getChildFile (lv2Bundle().getFileName());
    }

    /** The release version and the minor and micro version numbers that the LV2 bundle
        declares, read with lilv as LV2 hosts do (the framework's description leaves the
        version of an LV2 plug-in empty). */
    struct Lv2Version
    {
        juce::String release;
        int minor = -1;
        int micro = -1;
    };

    /** The one value of a property of the plug-in, or null; the caller frees it. Asking the
        plug-in, rather than the world, loads the data files of its bundle. */
    LilvNode* getPluginValue (LilvWorld* world, const LilvPlugin* plugin, const char* predicateUri)
    {
        auto* predicate = lilv_new_uri (world, predicateUri);
        auto* values = lilv_plugin_get_value (plugin, predicate);
        LilvNode* value = nullptr;

        if (values != nullptr && lilv_nodes_size (values) == 1)
            value = lilv_node_duplicate (lilv_nodes_get (values, lilv_nodes_begin (values)));

        lilv_nodes_free (values);
        lilv_node_free (predicate);
        return value;
    }

    Lv2Version readLv2Version (const juce::File& bundle)
    {
        Lv2Version result;
        auto* world = lilv_world_new();

        const auto bundlePath = juce::File::addTrailingSeparator (bundle.getFullPathName());
        auto* bundleUri = lilv_new_file_uri (world, nullptr, bundlePath.toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);

        auto* uri = lilv_new_uri (world, DUPLEXA_LV2_URI);

        if (const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri))
        {
            for (auto [predicateUri, number] : { std::pair { "http://lv2plug.in/ns/lv2core#minorVersion", &result.minor },
                                                 std::pair { "http://lv2plug.in/ns/lv2core#microVersion", &result.micro } })
            {
                if (auto* value = getPluginValue (world, plugin, predicateUri))
                {
                    *number = lilv_node_is_int (value) ? lilv_node_as_int (value) : -1;
                    lilv_node_free (value);
                }
            }

            // The release is a node of its own that carries the revision text.
            if (auto* release = getPluginValue (world, plugin, "http://usefulinc.com/ns/doap#release"))
            {
                auto* revisionPredicate = lilv_new_uri (world, "http://usefulinc.com/ns/doap#revision");

                if (auto* revision = lilv_world_get (world, release, revisionPredicate, nullptr))
                {
                    result.release = juce::String::fromUTF8 (lilv_node_as_string (revision));
                    lilv_node_free (revision);
                }

                lilv_node_free (revisionPredicate);
                lilv_node_free (release);
            }
        }

        lilv_node_free (uri);
        lilv_node_free (bundleUri);
        lilv_world_free (world);
        return result;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (1024) == name)
                return parameter;

        return nullptr;
    }

    /** What the host shows of one parameter: values are normalised, as hosts see them. */
    struct ParameterExpectation
    {
        const char* name;
        float defaultValue;
        int numSteps; // 0 for a continuous parameter
        std::vector<std::pair<float, const char*>> texts;
    };

    // Through VST3 the host asks the plug-in for every text; the wrapper adds its own bypass.
    const std::vector<ParameterExpectation> vst3Parameters {
        { "Direction", 0.5f, 0, { { 0.0f, "-1.0000000" }, { 0.5f, "0.0000000" }, { 0.75f, "0.5000000" }, { 1.0f, "1.0000000" } } },
        { "Output Volume", 1.0f, 0, { { 1.0f, "+0.00 dB" }, { 0.5f, "-6.00 dB" }, { 0.0f, "-50.00 dB" } } },
        { "Group", 0.0f, 5, { { 0.0f, "No Group" }, { 0.25f, "Group A" }, { 0.5f, "Group B" }, { 0.75f, "Group C" }, { 1.0f, "Group D" } } },
        { "Sidebar Visible", 1.0f, 2, { { 0.0f, "off" }, { 1.0f, "on" } } },
        { "Bypass", 0.0f, 2, {} },
    };

    // An LV2 host lists the plug-in's "enabled" port as its bypass, first, and the parameters
    // by their URIs. It makes its own number texts over the declared range and takes the texts
    // of discrete parameters from the bundle's scale points, which must sit at the values of
    // that range (the build moves them there from where the framework writes them).
    const std::vector<ParameterExpectation> lv2Parameters {
        { "Bypass", 0.0f, 2, {} },
        { "Direction", 0.5f, 0, { { 0.0f, "-1" }, { 0.5f, "0" }, { 1.0f, "1" } } },
        { "Group", 0.0f, 5, { { 0.0f, "No Group" }, { 0.25f, "Group A" }, { 0.5f, "Group B" }, { 0.75f, "Group C" }, { 1.0f, "Group D" } } },
        { "Output Volume", 1.0f, 0, { { 1.0f, "0" }, { 0.0f, "-50" } } },
        { "Sidebar Visible", 1.0f, 2, { { 0.0f, "off" }, { 1.0f, "on" } } },
    };

    /** A known two-capsule signal: a different tone on each capsule. */
    juce::AudioBuffer<float> makeCapsuleSignal()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) i / sampleRate;
            buffer.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)));
            buffer.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t + 0.7)));
        }

        return buffer;
    }

    /** The index of the first sample of out that differs from expected by more than tolerance. */
    std::optional<int> firstMismatch (const float* out, const std::vector<float>& expected, float tolerance)
    {
        for (int i = 0; i < (int) expected.size(); ++i)
            if (! (std::abs (out[i] - expected[(size_t) i]) <= tolerance))
                return i;

        return std::nullopt;
    }

    juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }
}

//==============================================================================
class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Format::lv2 && ! installedLv2Bundle().isDirectory())
        {
            installedLv2Bundle().getParentDirectory().createDirectory();
            ASSERT_TRUE (lv2Bundle().copyDirectoryTo (installedLv2Bundle()))
                << "could not copy the LV2 bundle " << lv2Bundle().getFullPathName() << " into ~/.lv2";
        }

        // The LV2 format reads ~/.lv2 when it is made, so only after the copy.
        formatManager.addFormat (new juce::VST3PluginFormat());
        formatManager.addFormat (new juce::LV2PluginFormat());

        auto* format = findFormat (GetParam() == Format::vst3 ? "VST3" : "LV2");
        ASSERT_NE (format, nullptr);

        const auto identifier = GetParam() == Format::vst3 ? vst3Bundle().getFullPathName() : juce::String (DUPLEXA_LV2_URI);
        juce::OwnedArray<juce::PluginDescription> found;
        knownPlugins.scanAndAddFile (identifier, false, found, *format);

        ASSERT_EQ (found.size(), 1) << "scanning " << identifier << " did not find exactly one plug-in";
        description = *found.getFirst();
    }

    juce::AudioPluginFormat* findFormat (const juce::String& name)
    {
        for (auto* format : formatManager.getFormats())
            if (format->getName() == name)
                return format;

        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = formatManager.createPluginInstance (description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << "the host could not create the plug-in: " << error;
        return instance;
    }

    const std::vector<ParameterExpectation>& expectedParameters() const
    {
        return GetParam() == Format::vst3 ? vst3Parameters : lv2Parameters;
    }

    /** Sets a parameter from the text a user would type into the host's field for it. */
    static void setParameterFromText (juce::AudioPluginInstance& instance, const char* name, const char* text)
    {
        auto* parameter = findParameter (instance, name);
        ASSERT_NE (parameter, nullptr) << "no parameter named " << name;
        parameter->setValue (parameter->getValueForText (text));
    }

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::PluginDescription description;
};

//==============================================================================
TEST_P (HostedPlugin, ScanAndInstanceShowTheNameMakerAndVersion)
{
    EXPECT_EQ (description.name, pluginName);
    EXPECT_EQ (description.manufacturerName, manufacturerName);
    EXPECT_EQ (description.numInputChannels, 2) << "the scan should see the stereo input of the two capsules";
    EXPECT_EQ (description.numOutputChannels, 1) << "the scan should see the mono output by default";
    EXPECT_FALSE (description.isInstrument);

    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (description.version, versionString);
    }
    else
    {
        const auto version = readLv2Version (installedLv2Bundle());
        EXPECT_EQ (version.release, versionString) << "the LV2 bundle's doap:revision";
        EXPECT_EQ (version.minor, 1) << "the LV2 bundle's lv2:minorVersion";
        EXPECT_EQ (version.micro, 0) << "the LV2 bundle's lv2:microVersion";
    }

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), pluginName);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    instance->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    instance->releaseResources();
}

TEST_P (HostedPlugin, ParametersShowTheirNamesDefaultsAndValueTexts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& expected = expectedParameters();
    const auto& parameters = instance->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), expected.size()) << "the host sees another number of parameters";

    for (size_t index = 0; index < expected.size(); ++index)
    {
        const auto& want = expected[index];
        auto* parameter = parameters[(int) index];
        SCOPED_TRACE (want.name);

        EXPECT_EQ (parameter->getName (1024), want.name) << "parameter " << index << " is out of order or misnamed";
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), want.defaultValue);
        EXPECT_FLOAT_EQ (parameter->getValue(), want.defaultValue) << "a new instance should stand on the default";
        EXPECT_TRUE (parameter->isAutomatable());

        if (want.numSteps == 0)
        {
            EXPECT_FALSE (parameter->isDiscrete());
        }
        else
        {
            EXPECT_TRUE (parameter->isDiscrete());
            EXPECT_EQ (parameter->getNumSteps(), want.numSteps);
        }

        for (const auto& [value, text] : want.texts)
            EXPECT_EQ (parameter->getText (value, 1024), text) << "text at normalised value " << value;
    }
}

// Through VST3 the plug-in's own conversions answer; an LV2 host goes by the bundle's scale points.
TEST_P (HostedPlugin, EachGroupNameNamesItsOwnValueBothWays)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    auto* group = findParameter (*instance, "Group");
    ASSERT_NE (group, nullptr) << "no parameter named Group";

    const juce::String names[] { "No Group", "Group A", "Group B", "Group C", "Group D" };

    for (int index = 0; index < 5; ++index)
    {
        const auto normalised = (float) index / 4.0f;
        EXPECT_EQ (group->getText (normalised, 1024), names[index]) << "text at normalised value " << normalised;
        EXPECT_NEAR (group->getValueForText (names[index]), normalised, 1.0e-6f) << "value of the text \"" << names[index] << "\"";
    }
}

// An LV2 host reads typed text itself; only through VST3 are the plug-in's conversions asked.
class HostedVst3Plugin : public HostedPlugin
{
};

TEST_P (HostedVst3Plugin, TypedTextsBecomeTheValuesTheyName)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    struct Case
    {
        const char* parameter;
        const char* text;
        float normalised;
    };

    const Case cases[] {
        { "Output Volume", "-6.00 dB", 0.5f },
        { "Output Volume", "0", 1.0f },
        { "Output Volume", "-INF", 0.0f },
        { "Output Volume", "-80 dB", 0.0f },
        { "Group", "Group C", 0.75f },
        { "Group", "group c", 0.0f },
        { "Sidebar Visible", "off", 0.0f },
        { "Direction", "0.5", 0.75f },
    };

    for (const auto& c : cases)
    {
        auto* parameter = findParameter (*instance, c.parameter);
        ASSERT_NE (parameter, nullptr) << "no parameter named " << c.parameter;
        EXPECT_NEAR (parameter->getValueForText (c.text), c.normalised, 1.0e-6f)
            << c.parameter << " from the text \"" << c.text << "\"";
    }
}

TEST_P (HostedPlugin, AcceptsStereoToMonoAndStereoToStereoOnly)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();

    EXPECT_EQ (instance->getBusesLayout(), makeLayout (stereo, mono)) << "the default layout should be stereo to mono";

    struct Case
    {
        const char* description;
        juce::AudioChannelSet input, output;
        bool acceptedByVst3, acceptedByLv2;
    };

    // An LV2 plug-in has a fixed set of ports, those of its default layout.
    const Case cases[] {
        { "stereo to mono", stereo, mono, true, true },
        { "stereo to stereo", stereo, stereo, true, false },
        { "mono to mono", mono, mono, false, false },
        { "mono to stereo", mono, stereo, false, false },
        { "stereo to 5.1", stereo, juce::AudioChannelSet::create5point1(), false, false },
        { "LCR to mono", juce::AudioChannelSet::createLCR(), mono, false, false },
    };

    for (const auto& c : cases)
    {
        const bool expected = GetParam() == Format::vst3 ? c.acceptedByVst3 : c.acceptedByLv2;
        EXPECT_EQ (instance->checkBusesLayoutSupported (makeLayout (c.input, c.output)), expected) << c.description;
    }

    EXPECT_EQ (instance->getBusesLayout(), makeLayout (stereo, mono)) << "asking about layouts changed the layout";
}

TEST_P (HostedPlugin, AudioFollowsThePatternAndVolumeAndBypassHandsBackTheInput)
{
    std::vector<juce::AudioChannelSet> outputs { juce::AudioChannelSet::mono() };

    if (GetParam() == Format::vst3)
        outputs.push_back (juce::AudioChannelSet::stereo());

    struct Setting
    {
        const char* directionText;
        const char* outputText;
        float direction;
        float decibels;
    };

    const Setting settings[] {
        { "1", "0", 1.0f, 0.0f },
        { "-1", "-6", -1.0f, -6.0f },
        { "0.5", "-12", 0.5f, -12.0f },
        { "-0.5", "0", -0.5f, 0.0f },
        { "0.25", "-20", 0.25f, -20.0f },
        { "0", "-50", 0.0f, -50.0f },
    };

    const auto input = makeCapsuleSignal();
    const auto* front = input.getReadPointer (0);
    const auto* back = input.getReadPointer (1);

    for (const auto& output : outputs)
    {
        SCOPED_TRACE ("stereo to " + output.getDescription().toStdString());

        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->setBusesLayout (makeLayout (juce::AudioChannelSet::stereo(), output)));
        instance->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        const auto processOneBlock = [&] {
            buffer.makeCopyOf (input);
            instance->processBlock (buffer, midi);
        };

        // The first block after preparation runs at the defaults (omnidirectional, 0 dB),
        // with no ramp: exactly the sum of the capsules.
        processOneBlock();

        std::vector<float> sum ((size_t) blockSize);

        for (int i = 0; i < blockSize; ++i)
            sum[(size_t) i] = front[i] + back[i];

        if (const auto i = firstMismatch (buffer.getReadPointer (0), sum, 0.0f))
            ADD_FAILURE() << "first block at the defaults: sample " << *i << " is " << buffer.getSample (0, *i)
                          << " instead of the capsule sum " << sum[(size_t) *i];

        for (const auto& setting : settings)
        {
            SCOPED_TRACE (juce::String ("direction ") + setting.directionText + ", output " + setting.outputText);

            setParameterFromText (*instance, "Direction", setting.directionText);
            setParameterFromText (*instance, "Output Volume", setting.outputText);

            // The direction ramps over 480 samples and the output over 4800 at 48 kHz.
            for (int block = 0; block < 12; ++block)
                processOneBlock();

            const float d = setting.direction;
            const double gain = setting.decibels > -50.0f ? std::pow (10.0, setting.decibels / 20.0) : 0.0;
            std::vector<float> expected ((size_t) blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                const double a = front[i], b = back[i];
                expected[(size_t) i] = (float) (((1.0 - std::abs (d)) * (a + b) + d * (a - b)) * gain);
            }

            if (const auto i = firstMismatch (buffer.getReadPointer (0), expected, 1.0e-5f))
                ADD_FAILURE() << "sample " << *i << " is " << buffer.getSample (0, *i) << " instead of " << expected[(size_t) *i];

            if (output == juce::AudioChannelSet::stereo())
            {
                const std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);

                if (const auto i = firstMismatch (buffer.getReadPointer (1), left, 0.0f))
                    ADD_FAILURE() << "the stereo output's channel 1 differs from channel 0 at sample " << *i;
            }
        }

        // The host's bypass hands the input channels back unchanged: the front capsule on 0.
        auto* bypass = findParameter (*instance, "Bypass");
        ASSERT_NE (bypass, nullptr) << "the host offers no bypass";
        bypass->setValue (1.0f);

        for (int block = 0; block < 2; ++block)
            processOneBlock();

        const std::vector<float> frontCapsule (front, front + blockSize);

        if (const auto i = firstMismatch (buffer.getReadPointer (0), frontCapsule, 0.0f))
            ADD_FAILURE() << "bypassed: sample " << *i << " is " << buffer.getSample (0, *i) << " instead of the front capsule's "
                          << front[*i];

        instance->releaseResources();
    }
}

TEST_P (HostedPlugin, StateSavedByOneInstanceRestoresAnother)
{
    auto source = createInstance();
    auto target = createInstance();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    source->prepareToPlay (sampleRate, blockSize);
    target->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    const auto processOneBlock = [&] (juce::AudioPluginInstance& instance) {
        buffer.clear();
        instance.processBlock (buffer, midi);
    };

    // Values away from every default: an LV2 plug-in hears them in its next block.
    const std::vector<std::pair<const char*, float>> values {
        { "Direction", 0.625f },
        { "Output Volume", 0.5f },
        { "Group", 0.75f },
        { "Sidebar Visible", 0.0f },
    };

    for (const auto& [name, value] : values)
    {
        auto* parameter = findParameter (*source, name);
        ASSERT_NE (parameter, nullptr) << "no parameter named " << name;
        parameter->setValue (value);
    }

    processOneBlock (*source);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u) << "the host got an empty state";

    target->setStateInformation (state.getData(), (int) state.getSize());
    processOneBlock (*target);
    TestHelpers::pumpMessages (100);

    for (const auto& [name, value] : values)
    {
        auto* parameter = findParameter (*target, name);
        ASSERT_NE (parameter, nullptr) << "no parameter named " << name;
        EXPECT_NEAR (parameter->getValue(), value, 1.0e-6f) << name << " was not restored";
    }

    juce::MemoryBlock restoredState;
    target->getStateInformation (restoredState);
    EXPECT_EQ (restoredState, state) << "the restored instance saves another state than the one it was given";

    source->releaseResources();
    target->releaseResources();
}

// The framework's LV2 host embeds the editor in an X window, so the editor cases run on a
// display of their own, made before anything loads the plug-in.
class HostedPluginEditor : public HostedPlugin
{
protected:
    void SetUp() override
    {
        static VirtualDisplay display;
        ASSERT_TRUE (display.isRunning()) << "no display for the editor: " << display.getError();
        HostedPlugin::SetUp();
    }
};

TEST_P (HostedPluginEditor, OpensAndClosesTwiceWhileAudioRuns)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> audioRunning { true };
    std::atomic<int> blocksProcessed { 0 };
    std::atomic<bool> outputFinite { true };

    // The host's audio thread, paced roughly like a device so the message thread gets time.
    std::thread audioThread ([&] {
        const auto input = makeCapsuleSignal();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (audioRunning.load())
        {
            buffer.makeCopyOf (input, true);
            instance->processBlock (buffer, midi);

            if (! std::isfinite (buffer.getMagnitude (0, 0, blockSize)))
                outputFinite = false;

            ++blocksProcessed;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        } });

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("opening " + std::to_string (round + 1));

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr) << "the host got no editor";
        EXPECT_EQ (instance->getActiveEditor(), editor.get());

        // A new instance's editor opens at the default height, sidebar shown, every time.
        if (editor != nullptr)
        {
            EXPECT_EQ (editor->getWidth(), 720);
            EXPECT_EQ (editor->getHeight(), 400);
        }

        // Audio goes on while the editor is open; its timers run on the host's message thread.
        const auto blocksBefore = blocksProcessed.load();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return blocksProcessed.load() >= blocksBefore + 20; },
                                             30000))
            << "audio stopped while the editor was open";

        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        TestHelpers::pumpMessages (50);
    }

    const auto blocksAfterClosing = blocksProcessed.load();
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return blocksProcessed.load() >= blocksAfterClosing + 20; },
                                         30000))
        << "audio stopped after the editor was closed";

    audioRunning = false;
    audioThread.join();

    EXPECT_TRUE (outputFinite.load()) << "the audio went to NaN or infinity around the editor";
    instance->releaseResources();
}

// What a DAW does to grouped instances over a session: automation on the audio thread,
// preparation at other rates and block sizes (the framework's LV2 host then destroys and
// re-creates each instance while the plug-in's own message thread goes on delivering), the
// editor opened and closed between, and destruction at the end. The group traffic between the
// instances keeps every one of them busy on its message thread throughout.
TEST_P (HostedPluginEditor, GroupedInstancesLiveThroughAutomationPreparationEditorsAndDestruction)
{
    constexpr int numInstances = 3;
    const int numRounds = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("DUPLEXA_LIFECYCLE_ROUNDS", "3").getIntValue());

    const struct
    {
        double rate;
        int blockSize;
    } preparations[] { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 256 }, { 44100.0, 1024 }, { 96000.0, 128 }, { 48000.0, 2048 } };

    for (int round = 0; round < numRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));

        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

        for (int i = 0; i < numInstances; ++i)
        {
            instances.push_back (createInstance());
            ASSERT_NE (instances.back(), nullptr);
            instances.back()->prepareToPlay (sampleRate, blockSize);
            // "Group B" in both formats (the LV2 host's texts for the group are unreliable).
            auto* group = findParameter (*instances.back(), "Group");
            ASSERT_NE (group, nullptr);
            group->setValue (0.5f);
        }

        int preparationIndex = 0;
        int preparedBlockSize = blockSize;

        for (const auto& preparation : preparations)
        {
            SCOPED_TRACE ("prepared at " + std::to_string ((int) preparation.rate) + " Hz, " + std::to_string (preparation.blockSize));

            std::atomic<bool> audioRunning { true };
            std::atomic<int> blocksProcessed { 0 };
            std::atomic<bool> outputFinite { true };

            // The host's audio thread: every instance gets a new direction and output each
            // block, as automation arrives, and the instances answer each other through the group.
            std::thread audioThread ([&] {
                juce::AudioBuffer<float> buffer (2, preparedBlockSize);
                juce::MidiBuffer midi;
                std::vector<juce::AudioProcessorParameter*> directions, outputs;

                for (auto& instance : instances)
                {
                    directions.push_back (findParameter (*instance, "Direction"));
                    outputs.push_back (findParameter (*instance, "Output Volume"));
                }

                for (int block = 0; audioRunning.load(); ++block)
                {
                    for (size_t i = 0; i < instances.size(); ++i)
                    {
                        const auto phase = (float) ((block * 7 + (int) i * 3) % 64) / 63.0f;
                        directions[i]->setValue (phase);
                        outputs[i]->setValue (1.0f - phase * 0.5f);

                        buffer.clear();
                        buffer.setSample (0, 0, 0.5f);
                        buffer.setSample (1, 0, 0.25f);
                        instances[i]->processBlock (buffer, midi);

                        if (! std::isfinite (buffer.getMagnitude (0, 0, preparedBlockSize)))
                            outputFinite = false;
                    }

                    // Paced roughly like a device: unpaced, the instances' traffic to each other
                    // outruns the framework's delivery of what the link receives.
                    ++blocksProcessed;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                } });

            // The editor of one instance opens and closes while the audio runs. The host's
            // window embedding posts calls to itself for the window's first events that it does
            // not cancel when the window goes, so the host lets them run before it closes it.
            {
                auto& withEditor = *instances[(size_t) (preparationIndex++ % numInstances)];
                std::unique_ptr<juce::AudioProcessorEditor> editor (withEditor.createEditorIfNeeded());
                EXPECT_NE (editor, nullptr) << "the host got no editor";
                TestHelpers::pumpUntil ([&] { return blocksProcessed.load() >= 30; }, 30000);
                TestHelpers::pumpMessages (200);
                editor.reset();
                TestHelpers::pumpMessages (20);
            }

            TestHelpers::pumpUntil ([&] { return blocksProcessed.load() >= 100; }, 30000);
            audioRunning = false;
            audioThread.join();

            EXPECT_GE (blocksProcessed.load(), 100) << "audio stopped";
            EXPECT_TRUE (outputFinite.load()) << "the audio went to NaN or infinity";

            // Straight after the automation, with group messages still queued and arriving.
            for (auto& instance : instances)
                instance->prepareToPlay (preparation.rate, preparation.blockSize);

            preparedBlockSize = preparation.blockSize;

            TestHelpers::pumpMessages (10);
        }

        for (auto& instance : instances)
        {
            auto* group = findParameter (*instance, "Group");
            ASSERT_NE (group, nullptr);
            EXPECT_FLOAT_EQ (group->getValue(), 0.5f) << "an instance left its group on the way";
        }

        // Destroyed one after the other while the rest still talk to the group.
        while (! instances.empty())
        {
            instances.back()->releaseResources();
            instances.pop_back();
            TestHelpers::pumpMessages (5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2), formatLabel);
INSTANTIATE_TEST_SUITE_P (Formats, HostedPluginEditor, ::testing::Values (Format::vst3, Format::lv2), formatLabel);
INSTANTIATE_TEST_SUITE_P (Formats, HostedVst3Plugin, ::testing::Values (Format::vst3), formatLabel);
