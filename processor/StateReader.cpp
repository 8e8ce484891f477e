/*
 * Turns a saved state block into an XML tree that may be restored, and makes the parameter values
 * in a state tree finite. On the way in, the block's header fixes the text's extent, the bytes are
 * decoded strictly into code points, one forward pass checks the XML grammar, and then the
 * framework parses the original block. Each stage relies on the one before it: the grammar check
 * takes a zero to mean the end because the decoder lets none through, and the recursive removal of
 * text elements relies on the depth limit. The value repair works separately on a ValueTree and
 * follows its children in restore order.
 */
#include "StateReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
    // The magic number of juce::AudioProcessor::copyXmlToBinary.
    constexpr uint32_t binaryXmlMagic = 0x21324356;

    // Zero is not in these ranges, so decoded text never holds one. Surrogates, U+FFFE and U+FFFF
    // are outside them too.
    bool isXmlChar (char32_t c)
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
               || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    bool isSpace (char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool isNameStartChar (char32_t c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
               || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
               || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
               || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
               || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
    }

    bool isNameChar (char32_t c)
    {
        return isNameStartChar (c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xb7
               || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
    }

    /** Strict UTF-8: no cut-off or overlong sequence, no surrogate, nothing above U+10FFFF, and
        only characters that XML allows. */
    bool decodeUtf8 (const uint8_t* bytes, size_t size, std::u32string& result)
    {
        result.clear();
        // A code point takes at least one byte, so this capacity is always enough.
        result.reserve (size);

        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];
            int extra = 0;
            char32_t c = lead;

            // The lead ranges do part of the strictness: 0xc0 and 0xc1 could only start overlong
            // forms, 0xf5 and above would exceed U+10FFFF, and 0x80 to 0xbf are continuation
            // bytes. All of these fall through to the last branch and fail.
            if (lead >= 0xf0 && lead <= 0xf4)
            {
                extra = 3;
                c = lead & 0x07;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                extra = 2;
                c = lead & 0x0f;
            }
            else if (lead >= 0xc2 && lead <= 0xdf)
            {
                extra = 1;
                c = lead & 0x1f;
            }
            else if (lead >= 0x80)
            {
                return false;
            }

            // The lead byte itself counts in size - i, hence >= rather than >. With lead 0xe2 and
            // two bytes left, extra is 2 and the sequence is refused before the missing byte is
            // read.
            if ((size_t) extra >= size - i)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + (size_t) k];

                if ((next & 0xc0) != 0x80)
                    return false;

                // Each continuation byte adds six bits. For e2 82 ac, c goes from 0x2 to 0x82 to
                // 0x20ac.
                c = (c << 6) | (next & 0x3f);
            }

            // Two-byte forms need no overlong test, as lead 0xc2 already gives at least 0x80. The
            // character test catches what the lead ranges leave: ed a0 80 decodes to the surrogate
            // 0xd800, and f4 90 80 80 to 0x110000.
            if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || ! isXmlChar (c))
                return false;

            result.push_back (c);
            i += (size_t) extra + 1;
        }

        return true;
    }

    /** One pass over the decoded text, without recursion: the open elements are a stack of
        their names, at most maximumDepth long. */
    class XmlTextCheck
    {
    public:
        // Keeps a reference, so the text must outlive the checker.
        explicit XmlTextCheck (const std::u32string& textToCheck)
            : text (textToCheck)
        {
        }

        // Good for one call per object, since pos is not set back to the start.
        bool isAcceptable()
        {
            // An XML declaration at the start is taken here like any processing instruction.
            if (! skipMisc() || at (pos) != '<')
                return false;

            std::vector<std::u32string> openElements;

            for (;;)
            {
                // Inside the root, or on its start tag.
                if (openElements.empty() && ! (at (pos) == '<' && isNameStartChar (at (pos + 1))))
                    return false;

                // The stack is empty only on the first turn, because closing the root or finding
                // it self-closed leaves the loop. The test above then demands a start tag, which
                // refuses a document type and also guarantees that back() below has an element.
                // The longer markers must be tried before the plain '<' branch, which would reject
                // their second character as a name.
                if (startsWith ("</"))
                {
                    pos += 2;
                    const auto name = readName();
                    skipSpace();

                    if (name.empty() || name != openElements.back() || at (pos) != '>')
                        return false;

                    ++pos;
                    openElements.pop_back();

                    if (openElements.empty())
                        break;
                }
                else if (startsWith ("<!--"))
                {
                    pos += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    // The content is skipped unread, so '<' and '&' inside it have no meaning.
                    pos += 9;

                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (at (pos) == '<')
                {
                    // Processing instructions and declarations inside the elements fail here.
                    ++pos;
                    auto name = readName();
                    bool isEmpty = false;

                    if (name.empty() || ! readAttributes (isEmpty))
                        return false;

                    if (! isEmpty)
                    {
                        openElements.push_back (std::move (name));

                        // Tested after the push: 64 open elements pass, and a 65th fails.
                        if ((int) openElements.size() > StateReader::maximumDepth)
                            return false;
                    }
                    else if (openElements.empty())
                    {
                        // A self-closed root, such as <a/>, is the whole document.
                        break;
                    }
                }
                else if (at (pos) == '&')
                {
                    if (! readReference())
                        return false;
                }
                else if (pos < text.size())
                {
                    ++pos;
                }
                else
                {
                    // The text ended while elements were still open.
                    return false;
                }
            }

            // A second root or stray text after the first stops skipMisc early, which leaves pos
            // short of the end.
            return skipMisc() && pos == text.size();
        }

    private:
        // Reading past the end gives 0, which no decoded character equals. The other methods can
        // therefore look ahead without bounds checks, and their loops over spaces, names and
        // digits stop at the end by themselves.
        char32_t at (size_t index) const { return index < text.size() ? text[index] : 0; }

        bool startsWith (const char* ascii) const
        {
            for (size_t k = 0; ascii[k] != 0; ++k)
                if (at (pos + k) != (char32_t) ascii[k])
                    return false;

            return true;
        }

        /** Moves past the first terminator from pos on. */
        bool skipPast (const char* terminator)
        {
            // The search starts after the opening marker, so the two cannot share characters: in
            // "<!-->" pos is already at '>' and no terminator is found.
            const std::u32string end (terminator, terminator + std::strlen (terminator));
            const auto found = text.find (end, pos);

            if (found == std::u32string::npos)
                return false;

            pos = found + end.size();
            return true;
        }

        // The result tells readAttributes whether an attribute was properly separated from what
        // came before it.
        bool skipSpace()
        {
            const auto start = pos;

            while (isSpace (at (pos)))
                ++pos;

            return pos != start;
        }

        /** White space, comments and processing instructions before and after the root. */
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();

                if (startsWith ("<!--"))
                {
                    pos += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    pos += 2;

                    // The target name is required, so "<? ?>" fails.
                    if (readName().empty() || ! skipPast ("?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        // Returns an empty name and leaves pos alone when no name starts here; callers treat that
        // as a failure.
        std::u32string readName()
        {
            const auto start = pos;

            if (! isNameStartChar (at (pos)))
                return {};

            while (isNameChar (at (pos)))
                ++pos;

            return text.substr (start, pos - start);
        }

        /** From after the element's name to after its '>' or "/>". A repeated attribute name
            fails: the tree would keep both, and write only the last. */
        bool readAttributes (bool& isEmpty)
        {
            std::set<std::u32string> names;

            for (;;)
            {
                const bool spaced = skipSpace();

                if (startsWith ("/>"))
                {
                    pos += 2;
                    isEmpty = true;
                    return true;
                }

                if (at (pos) == '>')
                {
                    ++pos;
                    isEmpty = false;
                    return true;
                }

                // Space is needed only before an attribute: <a b="1"> and <a/> pass, <a
                // b="1"c="2"> does not.
                if (! spaced)
                    return false;

                auto name = readName();

                if (name.empty() || ! names.insert (std::move (name)).second)
                    return false;

                skipSpace();

                if (at (pos) != '=')
                    return false;

                ++pos;
                skipSpace();
                // Remembered because only the same quote ends the value; the other kind may appear
                // inside it.
                const auto quote = at (pos);

                if (quote != '"' && quote != '\'')
                    return false;

                for (++pos;;)
                {
                    const auto c = at (pos);

                    if (c == quote)
                    {
                        ++pos;
                        break;
                    }

                    // The zero test ends the loop on an unclosed value; without it pos would run
                    // on past the end for ever.
                    if (c == 0 || c == '<')
                        return false;

                    if (c == '&')
                    {
                        // Moves past the whole reference, so &quot; does not close the value.
                        if (! readReference())
                            return false;
                    }
                    else
                    {
                        ++pos;
                    }
                }
            }
        }

        /** One of the five predefined entities, or a complete reference to a legal character. */
        bool readReference()
        {
            // Expects pos on the '&' and leaves it after the ';' on success.
            ++pos;

            for (auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            {
                // The semicolon is part of each name, so "&ampx;" matches nothing here and then
                // fails for want of a '#'.
                if (startsWith (entity))
                {
                    pos += std::strlen (entity);
                    return true;
                }
            }

            if (at (pos) != '#')
                return false;

            ++pos;
            const bool hex = at (pos) == 'x';

            if (hex)
                ++pos;

            uint32_t code = 0;
            int digits = 0;

            for (;; ++pos, ++digits)
            {
                const auto c = at (pos);
                int digit = -1;

                if (c >= '0' && c <= '9')
                    digit = (int) (c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    digit = (int) (c - 'a') + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = (int) (c - 'A') + 10;

                if (digit < 0)
                    break;

                // Cannot overflow: code is at most 0x10ffff before this step, giving at most
                // 0x10fffff after it. For "&#x41;" it goes from 4 to 4 * 16 + 1 = 65. Leading
                // zeros do no harm.
                code = code * (hex ? 16u : 10u) + (uint32_t) digit;

                if (code > 0x10ffff)
                    return false;
            }

            if (digits == 0 || at (pos) != ';')
                return false;

            ++pos;
            // The syntax was complete, but the character may still be illegal, as with "&#0;" or
            // "&#xD800;".
            return isXmlChar (code);
        }

        const std::u32string& text;
        size_t pos = 0;
    };

    // A value tree has no text: ValueTree::fromXml drops text elements (asserting in a debug
    // build), so they go here and the tree comes out as it always did. The text check has
    // bounded the depth.
    void removeTextElements (juce::XmlElement& element)
    {
        for (auto* child = element.getFirstChildElement(); child != nullptr;)
        {
            // Fetched first, because removeChildElement deletes the child when its second argument
            // is true.
            auto* next = child->getNextElement();

            if (child->isTextElement())
                element.removeChildElement (child, true);
            else
                removeTextElements (*child);

            child = next;
        }
    }
}

//==============================================================================
bool StateReader::isAcceptableXmlText (const char* text, size_t size)
{
    // Comes first so that an oversized text costs neither decoding nor memory.
    if (size > (size_t) maximumTextSize)
        return false;

    std::u32string decoded;
    // The grammar check runs only on a complete decoding; a failed one leaves just a prefix in
    // decoded.
    return decodeUtf8 (reinterpret_cast<const uint8_t*> (text), size, decoded) && XmlTextCheck (decoded).isAcceptable();
}

std::unique_ptr<juce::XmlElement> StateReader::readXml (const void* data, int sizeInBytes)
{
    // The same header checks and the same text as getXmlFromBinary, which parses a copy of
    // the text that ends at its first zero byte.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    // A declared length of 0x80000000 or more turns negative here and is refused with zero below.
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    // Whichever is shorter counts: a 20-byte block that declares 100 bytes gives 12 bytes of text.
    auto size = (size_t) juce::jmin (sizeInBytes - 8, length);

    // The wrapper's closing zero byte has to be cut off, since the decoder would refuse it.
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, size)))
        size = (size_t) (zero - text);

    if (! isAcceptableXmlText (text, size))
        return {};

    // The parser works out the text's extent from the header again, so the calculation above must
    // stay in step with it; otherwise the text checked and the text parsed could differ.
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml != nullptr)
        removeTextElements (*xml);

    return xml;
}

// Only scans characters and never computes the exponent. "1e9999999999" gives infinity,
// "1e-9999999999" and "0e9999999999" give zero, and "1e999999999", with nine exponent digits,
// gives nothing.
std::optional<double> StateReader::valueOfHugeExponent (const juce::var& value)
{
    if (! value.isString())
        return std::nullopt;

    // The framework's reader up to the exponent: white space, a sign, digits with at most one
    // decimal point.
    const auto text = value.toString();
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    bool anyDigit = false, nonZero = false, point = false;

    for (;; ++p)
    {
        const auto c = *p;

        if (c >= '0' && c <= '9')
        {
            anyDigit = true;
            nonZero = nonZero || c != '0';
        }
        else if (c == '.' && ! point)
        {
            point = true;
        }
        else
        {
            break;
        }
    }

    // Without a mantissa digit or an exponent there is nothing to handle here; "." and "12.5" both
    // leave at this point.
    if (! anyDigit || (*p != 'e' && *p != 'E'))
        return std::nullopt;

    ++p;
    const bool negativeExponent = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    // Leading zeros must not count as digits: "1e0000000000005" is an ordinary exponent of 5.
    while (*p == '0')
        ++p;

    int exponentDigits = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        ++exponentDigits;

    if (exponentDigits < 10)
        return std::nullopt;

    // Ten digits or more: beyond every double, whatever the mantissa.
    const double magnitude = nonZero && ! negativeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    // The sign is kept for zero as well, so "-1e-9999999999" gives -0.0.
    return negative ? -magnitude : magnitude;
}

void StateReader::replaceValuesThatAreNotFinite (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    // The parameter tree takes the children in order, each "PARAM" child with a known "id"
    // setting its parameter (its default when it has no "value"); a later child with the
    // same id wins. inEffect follows what each parameter holds along the way.
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    std::map<juce::String, float> inEffect;

    // A ValueTree is a handle to shared data, so setting a property on this copy changes the state
    // itself.
    for (auto child : state)
    {
        if (! child.hasType (paramType))
            continue;

        auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        auto held = inEffect.find (parameter->paramID);

        // The first child for a parameter starts from its live value, which is what it holds
        // before the restore begins.
        if (held == inEffect.end())
            held = inEffect.emplace (parameter->paramID, parameters.getRawParameterValue (parameter->paramID)->load()).first;

        if (! child.hasProperty (valueProperty))
        {
            // The default is stored in the 0 to 1 form, while inEffect holds real values.
            held->second = parameter->convertFrom0to1 (parameter->getDefaultValue());
            continue;
        }

        const auto& property = child.getProperty (valueProperty);
        const auto huge = valueOfHugeExponent (property);
        // The conversion to double must not run on a huge exponent, so the scanned result is used
        // in its place.
        const double number = huge.has_value() ? *huge : (double) property;

        if (std::isfinite (number))
        {
            // Of the huge exponents only the zeros arrive here, since the infinities are not
            // finite. Other finite values are left as they were written.
            if (huge.has_value())
                child.setProperty (valueProperty, number, nullptr);

            // Clamped as a double, so that a value such as 1e300 is within range before it is
            // narrowed to float. The trip through 0 to 1 and back then gives the value as the
            // parameter would represent it.
            const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, number);
            held->second = parameter->convertFrom0to1 (parameter->convertTo0to1 (clamped));
        }
        else
        {
            // With a range of 0 to 1, a child with value 5 makes held 1; a later child for the
            // same parameter with an infinite value is then rewritten to 1.
            child.setProperty (valueProperty, held->second, nullptr);
        }
    }
}
