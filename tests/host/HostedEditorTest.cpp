/*
 * Opens and closes the editor twice on one prepared instance, processing a block during each
 * opening, so the second opening meets whatever the first left behind. The saved state is then
 * unwrapped in two steps: the host's XML holds the plug-in's data as base64, and that data holds
 * XML text after a short header.
 */
#include "helpers/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's editor opened and closed through the framework's VST3 hosting, as a DAW
// opens and closes the plug-in window.
namespace
{
    // Gives null both when the file describes no plug-in and when creation fails; the error text
    // is dropped.
    std::unique_ptr<juce::AudioPluginInstance> loadVst3()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, juce::File (DUPLEXA_VST3_BUNDLE).getFullPathName());

        if (types.isEmpty())
            return {};

        juce::String error;
        return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    }

    /** The plug-in's own state inside the host's VST3 state, as text. */
    juce::String pluginStateText (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (xml == nullptr)
            return {};

        juce::MemoryBlock componentState;

        // Without this element the block stays empty, and the size check below turns that into an
        // empty string.
        if (auto* component = xml->getChildByName ("IComponent"))
            componentState.fromBase64Encoding (component->getAllSubText());

        // The plug-in's block: a 32-bit magic number, a 32-bit length, then the XML text.
        if (componentState.getSize() <= 8)
            return {};

        // Skips the 8 header bytes, so a block of 108 bytes is read as at most 100 bytes of text.
        return juce::String::fromUTF8 (static_cast<const char*> (componentState.getData()) + 8, (int) componentState.getSize() - 8);
    }
}

TEST (HostedEditor, OpensAtItsSizeAndClosesTwiceWhileAudioRuns)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr) << "the VST3 bundle did not load";
    ASSERT_TRUE (instance->hasEditor());

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int opening = 1; opening <= 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << opening << " gave no editor";
        EXPECT_EQ (editor->getWidth(), 720) << "opening " << opening;
        EXPECT_EQ (editor->getHeight(), 400) << "opening " << opening;

        buffer.clear();
        instance->processBlock (buffer, midi);
        TestHelpers::pumpMessages (50);

        // Destroying the editor is what unregisters it from the instance, so it has to go before
        // the check below and before the instance itself.
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr) << "closing " << opening << " left the editor registered";
    }

    // Read with no editor open, so the height must have been kept in the plug-in's state rather
    // than taken from a live window.
    EXPECT_TRUE (pluginStateText (*instance).contains ("UIsize=\"400\"")) << "the state does not hold the editor's height: " << pluginStateText (*instance);
    instance->releaseResources();
}
