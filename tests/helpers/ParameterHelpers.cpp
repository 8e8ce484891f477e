/*
 * Reads and writes parameters by ID in their own units; the looked-up pointer is used directly, so
 * the ID must be one the processor has.
 */
#include "ParameterHelpers.h"

#include "processor/PluginProcessor.h"

namespace TestHelpers
{
    void setParameter (PluginProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float rawValue (PluginProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }
}
