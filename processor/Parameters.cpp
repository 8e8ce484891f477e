/*
 * Builds the plug-in's float and choice parameters and the conversions between their values and
 * text. Each add function makes a range, wraps the conversions as attributes and hands the
 * finished parameter to the value tree state, which owns it; the returned pointer is only
 * borrowed. The processor attaches its listeners by id afterwards, so adding comes first.
 */
#include "Parameters.h"

#include <cmath>

namespace Parameters
{
    using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;
    using Parameter = juce::AudioProcessorValueTreeState::Parameter;

    // The index is the parameter's value, so reordering changes what saved states mean; the
    // processor sends nothing to the group at index 0.
    juce::StringArray groupNames() { return { "No Group", "Group A", "Group B", "Group C", "Group D" }; }
    juce::StringArray sidebarNames() { return { "off", "on" }; }

    // Solves ratio^skew = 0.5. For -50 to 0 with centre -6 the ratio is 44 / 50 = 0.88 and the
    // skew about 5.42. The centre must lie strictly between the limits: at the maximum the
    // logarithm is 0 and the division has no finite result.
    float skewForCentre (float minValue, float maxValue, float centreValue)
    {
        const float ratio = (centreValue - minValue) / (maxValue - minValue);
        const float logOfRatio = std::log (ratio);
        return (float) (std::log (0.5) / (double) logOfRatio);
    }

    juce::String decibelsToText (float value)
    {
        return juce::Decibels::toString (value);
    }

    // Reads the first space-separated word, so "-6.00 dB" gives -6. Empty text and "-INF", which
    // decibelsToText writes at -100 and below, both give -100.
    float textToDecibels (const juce::String& text)
    {
        const auto tokens = juce::StringArray::fromTokens (text, " ", "");

        if (tokens.isEmpty() || tokens[0] == "-INF")
            return -100.0f;

        return (float) tokens[0].getDoubleValue();
    }

    juce::String choiceValueToText (const juce::StringArray& choices, float value)
    {
        return choices[juce::roundToInt (value)];
    }

    // The match is case-sensitive: "Group B" gives 2, an unknown name -1.
    float choiceTextToValue (const juce::StringArray& choices, const juce::String& text)
    {
        return (float) choices.indexOf (text, false, 0);
    }

    juce::RangedAudioParameter* addFloatParameter (juce::AudioProcessorValueTreeState& parameters,
                                                   const juce::String& id,
                                                   const juce::String& name,
                                                   float defaultValue,
                                                   float minValue,
                                                   float maxValue,
                                                   float centreValue,
                                                   std::function<juce::String (float)> valueToText,
                                                   std::function<float (const juce::String&)> textToValue)
    {
        // Must precede the lambda below, which copies the function; calling an empty one would
        // throw.
        if (! valueToText)
            valueToText = decibelsToText;

        if (! textToValue)
            textToValue = textToDecibels;

        juce::NormalisableRange<float> range (minValue, maxValue, 0.1f, skewForCentre (minValue, maxValue, centreValue));

        auto attributes = Attributes()
                              .withLabel ({})
                              .withStringFromValueFunction ([valueToText] (float v, int) { return valueToText (v); })
                              .withValueFromStringFunction (textToValue)
                              .withMeta (false)
                              .withAutomatable (true)
                              .withDiscrete (false)
                              .withCategory (juce::AudioProcessorParameter::genericParameter)
                              .withBoolean (false);

        return parameters.createAndAddParameter (std::make_unique<Parameter> (id, name, range, defaultValue, attributes));
    }

    juce::RangedAudioParameter* addChoiceParameter (juce::AudioProcessorValueTreeState& parameters,
                                                    const juce::String& id,
                                                    const juce::String& name,
                                                    juce::StringArray choices,
                                                    int defaultIndex)
    {
        // The top is the last index, so five names give 0 to 4. At least two choices are needed,
        // or the range has no width.
        juce::NormalisableRange<float> range (0.0f, (float) (choices.size() - 1), 1.0f, 1.0f);

        // Both lambdas hold their own copy of the names because they outlive this call.
        auto attributes = Attributes()
                              .withLabel ({})
                              .withStringFromValueFunction ([choices] (float v, int) { return choiceValueToText (choices, v); })
                              .withValueFromStringFunction ([choices] (const juce::String& t) { return choiceTextToValue (choices, t); })
                              .withMeta (false)
                              .withAutomatable (true)
                              .withDiscrete (true)
                              .withCategory (juce::AudioProcessorParameter::genericParameter)
                              .withBoolean (false);

        return parameters.createAndAddParameter (std::make_unique<Parameter> (id, name, range, (float) defaultIndex, attributes));
    }
}
