#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Reads a saved state block, which comes from outside: a session file, a shared preset, a
    host's undo history.

    The block is the framework's binary XML wrapper (magic number, length, UTF-8 text, a zero
    byte), read as juce::AudioProcessor::getXmlFromBinary reads it. The framework's XML parser
    reads past the end of a text cut off inside a UTF-8 sequence or a character reference,
    loops for ever on a processing instruction followed by text, recurses once per nesting
    level, and expands entities from a document type. So the text is checked first, without
    recursion and in time proportional to its size, and handed to the framework's parser only
    when it is well-formed XML without a document type, without processing instructions inside
    the elements, with only the predefined entities and references to legal characters, at most
    maximumDepth levels deep and at most maximumTextSize bytes long. What passes is parsed by
    the framework as before, so every such block loads exactly as it always did. */
namespace StateReader
{
    /** Our states are two levels deep and a few hundred bytes long. */
    constexpr int maximumDepth = 64;
    constexpr int maximumTextSize = 64 * 1024;

    /** The root element of the block, or nothing when it is unreadable. */
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** True when the text (size bytes, no zero byte inside) passes the check described above. */
    bool isAcceptableXmlText (const char* text, size_t size);

    /** The number a value written with an exponent of ten digits or more stands for: infinity
        or zero. The framework's number reader overflows a signed integer on such exponents.
        Nothing for every other value, which the framework reads itself. */
    std::optional<double> valueOfHugeExponent (const juce::var& value);

    /** Makes every parameter value in a state about to be restored one that the parameter can
        take: a value that is not a finite number is replaced by the value the parameter holds
        at that point of the restore, so the parameter keeps it; a value written with a huge
        exponent is replaced by the number it stands for. Everything else stays as it is. */
    void replaceValuesThatAreNotFinite (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);
}
