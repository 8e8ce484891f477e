#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

TEST (PluginProcessor, FreshProcessorIsSilentUntilPrepared)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getOutputGain().getCurrentValue(), 0.0f);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getOutputGain().getCurrentValue(), 1.0f);
}
