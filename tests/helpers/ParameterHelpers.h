#pragma once

class PluginProcessor;

namespace TestHelpers
{
    /** Sets a parameter to a value in its own units, telling the host, as automation would. */
    void setParameter (PluginProcessor& processor, const char* id, float value);

    /** A parameter's value in its own units, as the audio thread reads it. */
    float rawValue (PluginProcessor& processor, const char* id);
}
