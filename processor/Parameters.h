#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The identifiers of the plug-in's four parameters, shared by the processor and the editor. */
namespace ParameterIds
{
    inline constexpr const char* direction = "param_direction";
    inline constexpr const char* output = "param_output";
    inline constexpr const char* group = "param_group";
    inline constexpr const char* sidebar = "param_sidebar";
}

namespace Parameters
{
    /** The output volume's floor in dB, which the processor treats as silence. */
    inline constexpr float outputMinDb = -50.0f;
    inline constexpr float outputMaxDb = 0.0f;
    inline constexpr float outputCentreDb = -6.0f;

    juce::StringArray groupNames();
    juce::StringArray sidebarNames();

    /** The skew that puts centreValue at the middle of the normalised range. The ratio and
        its logarithm are single precision, ln 0.5 and the quotient double precision. */
    float skewForCentre (float minValue, float maxValue, float centreValue);

    juce::String decibelsToText (float value);
    float textToDecibels (const juce::String& text);
    juce::String choiceValueToText (const juce::StringArray& choices, float value);
    float choiceTextToValue (const juce::StringArray& choices, const juce::String& text);

    /** Adds a continuous parameter on a 0.1 grid, skewed so that centreValue is at the middle.
        Empty conversions fall back to decibelsToText / textToDecibels. */
    juce::RangedAudioParameter* addFloatParameter (juce::AudioProcessorValueTreeState& parameters,
                                                   const juce::String& id,
                                                   const juce::String& name,
                                                   float defaultValue,
                                                   float minValue,
                                                   float maxValue,
                                                   float centreValue,
                                                   std::function<juce::String (float)> valueToText,
                                                   std::function<float (const juce::String&)> textToValue);

    /** Adds a discrete parameter with one step per choice. */
    juce::RangedAudioParameter* addChoiceParameter (juce::AudioProcessorValueTreeState& parameters,
                                                    const juce::String& id,
                                                    const juce::String& name,
                                                    juce::StringArray choices,
                                                    int defaultIndex);
}
