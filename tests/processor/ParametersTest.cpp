/*
 * Checks the plugin's parameters as a host sees them, then the text and skew functions in
 * Parameters directly. Tests that need parameters build their own PluginProcessor and reach them
 * through its parameter list or by ID. Values travel in two forms: the normalised 0 to 1 that the
 * host calls use, and the plain decibel value or choice index that the expectations are mostly
 * written in. convertTo0to1 and getValueForText lead to the first form, getRawParameterValue reads
 * back the second.
 */
#include <gtest/gtest.h>

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace
{
    // The reference points into the processor, which must outlive it. The ranged type is returned
    // because the tests need its range and its conversion to normalised values.
    juce::RangedAudioParameter& parameterOf (PluginProcessor& processor, const char* id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        return *parameter;
    }
}

TEST (Parameters, FourParametersInCreationOrderWithTheirIdentity)
{
    PluginProcessor processor;

    struct Expected
    {
        const char* id;
        const char* name;
        const char* label;
        float defaultNormalised;
        bool discrete;
        // Counts both ends of a range: 50 dB in steps of 0.1 dB is 500 steps, so 501 values.
        int numSteps;
    };

    // The position in this table is the position in the processor's list, so reordering the
    // parameters fails here even when each of them is unchanged.
    const Expected expected[] = {
        { ParameterIds::direction, "Direction", "Direction", 0.5f, false, juce::AudioProcessor::getDefaultNumParameterSteps() },
        { ParameterIds::output, "Output Volume", "", 1.0f, false, 501 },
        { ParameterIds::group, "Group", "", 0.0f, true, 5 },
        { ParameterIds::sidebar, "Sidebar Visible", "", 1.0f, true, 2 },
    };

    const auto& list = processor.getParameters();
    ASSERT_EQ (list.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->paramID, e.id) << "position " << i;
        EXPECT_EQ (parameter->getName (100), e.name) << e.id;
        EXPECT_EQ (parameter->getLabel(), e.label) << e.id;
        EXPECT_EQ (parameter->getDefaultValue(), e.defaultNormalised) << e.id;
        EXPECT_EQ (parameter->isDiscrete(), e.discrete) << e.id;
        EXPECT_EQ (parameter->getNumSteps(), e.numSteps) << e.id;
        EXPECT_TRUE (parameter->isAutomatable()) << e.id;
        EXPECT_FALSE (parameter->isMetaParameter()) << e.id;
        // Holds for the sidebar too: it has two steps and is discrete, yet does not report itself
        // as a boolean parameter.
        EXPECT_FALSE (parameter->isBoolean()) << e.id;
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter) << e.id;
    }
}

TEST (Parameters, OutputSkewPutsMinusSixDecibelsAtTheMiddle)
{
    PluginProcessor processor;
    auto& output = parameterOf (processor, ParameterIds::output);

    // The normalised value is the linear proportion raised to the skew. -6 dB lies at 44 / 50 =
    // 0.88 of the range, and ln 0.5 / ln 0.88 = 5.42227 brings that to 0.5. In the same way -20 dB
    // gives 0.6 ^ 5.42227, about 0.063.
    EXPECT_EQ (output.getNormalisableRange().skew, 5.4222708f);
    EXPECT_FLOAT_EQ (output.convertTo0to1 (-6.0f), 0.5f);
    EXPECT_NEAR (output.convertTo0to1 (-20.0f), 0.063f, 0.001f);
    EXPECT_NEAR (output.convertTo0to1 (-12.0f), 0.226f, 0.001f);
    EXPECT_EQ (Parameters::skewForCentre (-50.0f, 0.0f, -6.0f), 5.4222708f);
}

TEST (Parameters, OutputHasFiveHundredAndOneLegalValuesOnATenthOfADecibel)
{
    PluginProcessor processor;
    const auto range = parameterOf (processor, ParameterIds::output).getNormalisableRange();

    juce::SortedSet<int> tenths;

    // Sweeps the range in steps of 0.025 dB, four for each legal step, so no legal value is
    // skipped. Rounding ten times the value to an integer merges float results that differ only in
    // their last bits, and the set drops duplicates.
    for (int i = 0; i <= 2000; ++i)
        tenths.add (juce::roundToInt (range.snapToLegalValue (-50.0f + 50.0f * (float) i / 2000.0f) * 10.0f));

    EXPECT_EQ (tenths.size(), 501);
    EXPECT_EQ (tenths.getFirst(), -500);
    EXPECT_EQ (tenths.getLast(), 0);
}

TEST (Parameters, ValueTextsAsTheHostShowsThem)
{
    PluginProcessor processor;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    const Case cases[] = {
        { ParameterIds::output, 0.0f, "+0.00 dB" },
        { ParameterIds::output, -6.0f, "-6.00 dB" },
        { ParameterIds::output, -49.9f, "-49.90 dB" },
        { ParameterIds::output, -50.0f, "-50.00 dB" },
        { ParameterIds::group, 0.0f, "No Group" },
        { ParameterIds::group, 2.0f, "Group B" },
        { ParameterIds::group, 4.0f, "Group D" },
        { ParameterIds::sidebar, 0.0f, "off" },
        { ParameterIds::sidebar, 1.0f, "on" },
    };

    for (const auto& c : cases)
    {
        auto& parameter = parameterOf (processor, c.id);

        // The full text is expected even at a maximum length of 2, so the length must not shorten
        // it.
        for (int maximumLength : { 2, 8, 1024 })
            EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (c.value), maximumLength), c.text)
                << c.id << " at " << c.value << ", maximum length " << maximumLength;
    }
}

TEST (Parameters, DecibelTextConversions)
{
    struct Case
    {
        float value;
        const char* text;
    };

    // These functions know nothing of the parameter's range: 3.5 dB is formatted although the
    // parameter ends at 0, and "-INF" starts at -100 dB, which is why the parameter's own minimum
    // reads "-50.00 dB".
    for (const auto& c : { Case { 0.0f, "+0.00 dB" }, Case { -6.0f, "-6.00 dB" }, Case { -100.0f, "-INF dB" }, Case { -120.0f, "-INF dB" }, Case { 3.5f, "+3.50 dB" } })
        EXPECT_EQ (Parameters::decibelsToText (c.value), c.text) << c.value;

    struct TextCase
    {
        const char* text;
        float value;
    };

    // Text that does not start with a number gives 0 dB, and a leading space counts as such, so "
    // -6" is 0 and not -6. Empty text and "-INF" give -100.
    for (const auto& c : { TextCase { "", -100.0f }, TextCase { "-INF", -100.0f }, TextCase { "-INF dB", -100.0f }, TextCase { " -6", 0.0f }, TextCase { "-6", -6.0f }, TextCase { "-6.00 dB", -6.0f }, TextCase { "-12.3dB", -12.3f }, TextCase { "loud", 0.0f } })
        EXPECT_EQ (Parameters::textToDecibels (c.text), c.value) << "\"" << c.text << "\"";
}

TEST (Parameters, TypedTextSetsTheValueThroughTheHostConversion)
{
    PluginProcessor processor;

    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };

    // The range limits what the text conversion returns: "-INF" becomes -100 and ends at -50,
    // "Group E" becomes -1 and ends at 0. "-12.34 dB" snaps to -12.3. One processor serves the
    // whole table, so "group a" must overwrite the 3 left by "Group C".
    const Case cases[] = {
        { ParameterIds::output, "", -50.0f },
        { ParameterIds::output, "-INF", -50.0f },
        { ParameterIds::output, " -6", 0.0f },
        { ParameterIds::output, "-6", -6.0f },
        { ParameterIds::output, "-12.34 dB", -12.3f },
        { ParameterIds::group, "Group A", 1.0f },
        { ParameterIds::group, "Group C", 3.0f },
        { ParameterIds::group, "group a", 0.0f },
        { ParameterIds::group, "Group E", 0.0f },
        { ParameterIds::sidebar, "off", 0.0f },
        { ParameterIds::sidebar, "on", 1.0f },
    };

    for (const auto& c : cases)
    {
        auto& parameter = parameterOf (processor, c.id);
        parameter.setValueNotifyingHost (parameter.getValueForText (c.text));
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.value, 1.0e-4f)
            << c.id << " from \"" << c.text << "\"";
    }
}

TEST (Parameters, ChoiceConversionsOutsideTheList)
{
    const auto groups = Parameters::groupNames();

    // Values are rounded to the nearest index, so 1.6 reads entry 2. An index outside the list
    // gives empty text, and text that does not match an entry exactly, case included, gives -1.
    EXPECT_EQ (Parameters::choiceValueToText (groups, 4.0f), "Group D");
    EXPECT_EQ (Parameters::choiceValueToText (groups, 5.0f), "");
    EXPECT_EQ (Parameters::choiceValueToText (groups, -1.0f), "");
    EXPECT_EQ (Parameters::choiceValueToText (groups, 1.6f), "Group B");
    EXPECT_EQ (Parameters::choiceTextToValue (groups, "Group C"), 3.0f);
    EXPECT_EQ (Parameters::choiceTextToValue (groups, "group c"), -1.0f);
    EXPECT_EQ (Parameters::choiceTextToValue (Parameters::sidebarNames(), "on"), 1.0f);
}
