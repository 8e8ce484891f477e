#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The editor's shared look: its named colours, the group colours, its one font and the
// loader for the embedded SVG images. The embedded files themselves are in BinaryData.h
// (namespace BinaryData, one array per file of editor/resources).

//==============================================================================
extern const juce::Colour offWhite; // #FAFAFA
extern const juce::Colour charcoal; // #18191A
extern const juce::Colour slate;    // #2B2D30
extern const juce::Colour graphite; // #38393A
extern const juce::Colour paleGrey; // #E8E8E8
extern const juce::Colour midGrey;  // paleGrey darker by 0.5: #9A9A9A

/** Indexed by the value of the group parameter, 0 ("No Group") to 4 ("Group D"). */
constexpr int numGroupColours = 5;
extern const std::array<juce::Colour, numGroupColours> groupColours;

/** groupColours brightened by 0.1, for a group-coloured control under the mouse. */
extern const std::array<juce::Colour, numGroupColours> groupHoverColour;

/** groupColours brightened by 0.3, for a group-coloured control while pressed or dragged. */
extern const std::array<juce::Colour, numGroupColours> groupPressedColour;

//==============================================================================
/** The editor's one font, made from the embedded regular face on the first call and kept
    until the framework shuts down. Its height is the framework's default of 14: copy it and size
    the copy, never draw with it directly. Message thread, or a thread holding the message
    manager's lock.

    A function rather than a global object: a typeface made during static initialisation
    would reach framework statics (the XML parser's, through the font-folder scan) that
    may not be constructed yet, and crash the host while it loads the library. */
const juce::Font& regularFont();

/** Parses a zero-terminated SVG text (UTF-8) into a new drawable owned by the caller.
    Never fails: text that is not an SVG document gives an empty composite. Parses anew
    on every call, so load images when a component is built, not while painting. */
std::unique_ptr<juce::DrawableComposite> loadSvgDrawable (const char* svgText);
