#include <gtest/gtest.h>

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

// The blocks our own getStateInformation wrote.
namespace
{
    const char* const parameterIds[] = { ParameterIds::direction, ParameterIds::output, ParameterIds::group, ParameterIds::sidebar };

    struct Values
    {
        float direction, output, group, sidebar;

        float operator[] (int i) const { return i == 0 ? direction : i == 1 ? output : i == 2 ? group : sidebar; }
    };

    void setParameter (PluginProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float rawValue (PluginProcessor& processor, int i)
    {
        return processor.parameters.getRawParameterValue (parameterIds[i])->load();
    }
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
        std::string block;
        Values expected;
        const char* uiSize;
        std::string resaved;
    } fixtures[] = {
        { "AFreshInstance",
          "\x56\x43\x32\x21\xdb\x00\x00\x00" "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"0.0\"/><PARAM id=\"param_group\" value=\"0.0\"/><PARAM id=\"param_output\" value=\"0.0\"/><PARAM id=\"param_sidebar\" value=\"1.0\"/></parameters>"s,
          { 0.0f, 0.0f, 0.0f, 1.0f }, "",
          {} },
        { "EditedWithTheEditorHeight",
          "\x56\x43\x32\x21\xf9\x00\x00\x00" "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters UIsize=\"333\"><PARAM id=\"param_direction\" value=\"-0.75\"/><PARAM id=\"param_group\" value=\"3.0\"/><PARAM id=\"param_output\" value=\"-12.29999923706055\"/><PARAM id=\"param_sidebar\" value=\"0.0\"/></parameters>"s,
          { -0.75f, -12.299999237f, 3.0f, 0.0f }, "333",
          {} },
        { "RootWithAnotherTagAndExtraAttributes",
          "\x56\x43\x32\x21\xfa\x00\x00\x00" "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <somethingElse UIsize=\"450\" extra=\"x\"><PARAM id=\"param_output\" value=\"-20.0\"/><PARAM id=\"param_direction\" value=\"0.5\"/><PARAM id=\"param_group\" value=\"0.0\"/><PARAM id=\"param_sidebar\" value=\"1.0\"/></somethingElse>"s,
          { 0.5f, -20.0f, 0.0f, 1.0f }, "450",
          {} },
        { "WrittenByHand",
          "\x56\x43\x32\x21\x38\x01\x00\x00" "<!-- saved by hand -->\n<parameters>\n  <PARAM id='param_direction' value = '&#45;0.5'/>\n  <PARAM id=\"param_output\" value=\" -6.5\"><![CDATA[text]]>more text</PARAM>\n  <PARAM id=\"param_unknown\" value=\"3\"/>\n  <PARAM id=\"param_sidebar\" value=\"0\"/>\n  <PARAM id=\"param_sidebar\" value=\"1\"/>\n</parameters>\n<?trailing pi?>\n"s,
          { -0.5f, -6.5f, 0.0f, 1.0f }, "",
          "\x56\x43\x32\x21\x1a\x01\x00\x00" "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"-0.5\"/><PARAM id=\"param_output\" value=\" -6.5\"/><PARAM id=\"param_unknown\" value=\"3\"/><PARAM id=\"param_sidebar\" value=\"0\"/><PARAM id=\"param_sidebar\" value=\"1\"/><PARAM id=\"param_group\"/></parameters>"s },
        { "ValuesThatAreNoNumbersOrOutOfRange",
          "\x56\x43\x32\x21\xb5\x00\x00\x00" "<parameters><PARAM id=\"param_direction\" value=\"abc\"/><PARAM id=\"param_output\" value=\"1e39\"/><PARAM id=\"param_group\" value=\"2.6\"/><PARAM id=\"param_sidebar\" value=\"0.4\"/></parameters>"s,
          { 0.0f, 0.0f, 3.0f, 0.0f }, "",
          "\x56\x43\x32\x21\xdb\x00\x00\x00" "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"abc\"/><PARAM id=\"param_output\" value=\"0.0\"/><PARAM id=\"param_group\" value=\"3.0\"/><PARAM id=\"param_sidebar\" value=\"0.0\"/></parameters>"s },
        { "ReferencesAndBinaryAttributes",
          "\x56\x43\x32\x21\xcb\x00\x00\x00" "<parameters><PARAM id=\"param_direction\" value=\"0x10\"/><PARAM id=\"param_output\" value=\"-1.5e1\"/><PARAM id=\"param_group\" value=\"&#x34;\"/><PARAM id=\"param_sidebar\" value=\"1.0\" base64:x=\"AAAA\"/></parameters>"s,
          { 0.0f, -15.0f, 4.0f, 1.0f }, "",
          "\x56\x43\x32\x21\xed\x00\x00\x00" "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"param_direction\" value=\"0x10\"/><PARAM id=\"param_output\" value=\"-1.5e1\"/><PARAM id=\"param_group\" value=\"4\"/><PARAM id=\"param_sidebar\" value=\"1.0\" base64:x=\"AAAA\"/></parameters>"s },
    };

    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.name);

        PluginProcessor processor;
        setParameter (processor, ParameterIds::direction, 0.25f);
        setParameter (processor, ParameterIds::output, -3.0f);
        const auto block = f.block + '\0';
        processor.setStateInformation (block.data(), (int) block.size());

        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (rawValue (processor, i), f.expected[i], 1.0e-6f) << parameterIds[i];

        EXPECT_EQ (processor.parameters.state.getProperty ("UIsize").toString(), juce::String (f.uiSize));

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto expectedBlock = (f.resaved.empty() ? f.block : f.resaved) + '\0';
        EXPECT_EQ (std::string (static_cast<const char*> (saved.getData()), saved.getSize()), expectedBlock);
    }
}
