/*
 * Queries the built bundle's RDF data through lilv and compares it with fixed expectations,
 * without instantiating the plug-in. Each test has a lilv world of its own: SetUp loads the bundle
 * into it and finds the plug-in, the tests read properties from there, and TearDown frees it. The
 * owning pointers for nodes are locals of the functions that use them, so they are released before
 * the world is, while the plug-in pointer is borrowed from the world.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lilv/lilv.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

// The built LV2 bundle's description as LV2 hosts read it, through lilv: the scale points that
// name a choice parameter's values, and the maker's fields.
namespace
{
    // This one is a namespace to which the readers append a term, such as "minimum"; the three
    // below are complete property URIs.
    constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
    constexpr const char* patchWritable = "http://lv2plug.in/ns/ext/patch#writable";

    // Nodes that lilv hands over must go back through its own free function, not delete.
    struct NodeDeleter
    {
        void operator() (LilvNode* node) const { lilv_node_free (node); }
    };

    // Freeing a collection frees its nodes too, so what lilv_nodes_get returns is borrowed and
    // must not be put in a Node.
    struct NodesDeleter
    {
        void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
    };

    using Node = std::unique_ptr<LilvNode, NodeDeleter>;
    using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

    // Null becomes empty text, so an absent label or field fails a comparison with the expected
    // text instead of being dereferenced.
    juce::String textOf (const LilvNode* node)
    {
        return node == nullptr ? juce::String() : juce::String::fromUTF8 (lilv_node_as_string (node));
    }

    struct ScalePoint
    {
        juce::String label;
        float value;
    };

    /** One parameter of the bundle: its declared range and its scale points in value order. */
    struct Lv2Parameter
    {
        float minimum = 0.0f, maximum = 0.0f;
        std::vector<ScalePoint> points;
    };

    /** The built bundle, loaded as an LV2 host loads an installed one. */
    class Lv2Bundle : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A bundle URI has to end in a slash, because the file names in its manifest are
            // resolved against it.
            const auto bundlePath = juce::File::addTrailingSeparator (juce::File (DUPLEXA_LV2_BUNDLE).getFullPathName());
            const Node bundleUri { lilv_new_file_uri (world, nullptr, bundlePath.toRawUTF8()) };
            lilv_world_load_bundle (world, bundleUri.get());

            const Node uri { lilv_new_uri (world, DUPLEXA_LV2_URI) };
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
            ASSERT_NE (plugin, nullptr) << "the bundle " << bundlePath << " does not describe " << DUPLEXA_LV2_URI;
            // Loading the bundle reads its manifest; this also loads the data files the manifest
            // refers to, without which the world queries in get() could miss the parameters'
            // properties.
            lilv_world_load_resource (world, uri.get());
        }

        // googletest calls this even after a failed assertion in SetUp, so the world is freed then
        // as well.
        void TearDown() override { lilv_world_free (world); }

        // Gives an object of the statement with this subject and predicate, or an empty pointer
        // when there is none; the caller owns it.
        Node get (const LilvNode* subject, const char* predicateUri) const
        {
            const Node predicate { lilv_new_uri (world, predicateUri) };
            return Node { lilv_world_get (world, subject, predicate.get(), nullptr) };
        }

        /** The parameters a host may set, by name. */
        std::map<juce::String, Lv2Parameter> readParameters() const
        {
            std::map<juce::String, Lv2Parameter> result;

            const Node writable { lilv_new_uri (world, patchWritable) };
            const Node scalePoint { lilv_new_uri (world, (juce::String (lv2Core) + "scalePoint").toRawUTF8()) };
            const Nodes parameters { lilv_plugin_get_value (plugin, writable.get()) };

            LILV_FOREACH (nodes, i, parameters.get())
            {
                const auto* parameter = lilv_nodes_get (parameters.get(), i);
                const auto minimum = get (parameter, (juce::String (lv2Core) + "minimum").toRawUTF8());
                const auto maximum = get (parameter, (juce::String (lv2Core) + "maximum").toRawUTF8());
                // Keyed by label: two parameters with the same label would share one entry, and
                // the test's count of parameters would come up short.
                auto& entry = result[textOf (get (parameter, rdfsLabel).get())];
                // A missing bound gets a value far from the expected ones, because the default of
                // 0 would pass for a choice parameter's real minimum.
                entry.minimum = minimum != nullptr ? lilv_node_as_float (minimum.get()) : -1.0e9f;
                entry.maximum = maximum != nullptr ? lilv_node_as_float (maximum.get()) : -1.0e9f;

                // Each scale point is a node with its own label and value, so it becomes the
                // subject of further queries below.
                const Nodes points { lilv_world_find_nodes (world, parameter, scalePoint.get(), nullptr) };

                LILV_FOREACH (nodes, p, points.get())
                {
                    const auto* point = lilv_nodes_get (points.get(), p);
                    const auto value = get (point, rdfValue);
                    entry.points.push_back ({ textOf (get (point, rdfsLabel).get()),
                                              value != nullptr ? lilv_node_as_float (value.get()) : -1.0e9f });
                }

                // RDF statements have no order, so points may arrive as 2, 0, 1; sorting lets the
                // test compare them by index.
                std::sort (entry.points.begin(), entry.points.end(), [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
            }

            return result;
        }

        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
    };
}

TEST_F (Lv2Bundle, ChoiceParametersNameEachValueOfTheirRangeInOrder)
{
    const std::map<juce::String, std::vector<juce::String>> choices {
        { "Group", { "No Group", "Group A", "Group B", "Group C", "Group D" } },
        { "Sidebar Visible", { "off", "on" } },
    };

    const auto parameters = readParameters();
    ASSERT_EQ (parameters.size(), 4u) << "the bundle should declare the four parameters";

    for (const auto& [name, parameter] : parameters)
    {
        SCOPED_TRACE (name);
        const auto expected = choices.find (name);

        // A name outside the table is taken for a continuous parameter, which must have no scale
        // points.
        if (expected == choices.end())
        {
            EXPECT_TRUE (parameter.points.empty()) << "a continuous parameter has scale points";
            continue;
        }

        const auto& texts = expected->second;
        EXPECT_EQ (parameter.minimum, 0.0f);
        // Values count up from 0, so the five group names need a maximum of 4 and "off" and "on"
        // need 1.
        EXPECT_EQ (parameter.maximum, (float) texts.size() - 1.0f);
        // Fatal on purpose: the loop below indexes the points by the number of texts, and would
        // run past the end if there were fewer.
        ASSERT_EQ (parameter.points.size(), texts.size()) << "another number of scale points than choices";

        for (size_t i = 0; i < texts.size(); ++i)
        {
            EXPECT_EQ (parameter.points[i].value, (float) i) << "the point of \"" << texts[i] << "\"";
            EXPECT_EQ (parameter.points[i].label, texts[i]) << "the point at " << i;
            EXPECT_TRUE (parameter.minimum <= parameter.points[i].value && parameter.points[i].value <= parameter.maximum)
                << "the point of \"" << texts[i] << "\" lies outside the declared range";
        }
    }

    // The loop above visits only what the bundle declares, and a renamed choice without points
    // would pass there as continuous; this catches the missing name.
    for (const auto& [name, texts] : choices)
        EXPECT_EQ (parameters.count (name), 1u) << "the bundle does not declare the choice parameter " << name;
}

TEST_F (Lv2Bundle, MakerFieldsReadAsANameAndAWebAddressWithNoFilePath)
{
    const Node name { lilv_plugin_get_author_name (plugin) };
    const Node homepage { lilv_plugin_get_author_homepage (plugin) };
    const Node email { lilv_plugin_get_author_email (plugin) };

    EXPECT_EQ (textOf (name.get()), "Quorvane");
    EXPECT_EQ (textOf (homepage.get()), "https://quorvane.example");

    // An e-mail field, when there is one, is a mailbox with an address, not an empty IRI that
    // a reader resolves to the description file itself.
    if (email != nullptr)
    {
        EXPECT_TRUE (textOf (email.get()).startsWith ("mailto:")) << "the maker's e-mail reads " << textOf (email.get());
        // The scheme alone is not enough: "mailto:" with nothing after it passes the check above
        // and fails here.
        EXPECT_TRUE (textOf (email.get()).fromFirstOccurrenceOf ("mailto:", false, false).containsChar ('@'))
            << "the maker's e-mail reads " << textOf (email.get());
    }

    // An absent e-mail is null in this list and reads as empty text, which passes.
    for (const auto* node : { name.get(), homepage.get(), email.get() })
        EXPECT_FALSE (textOf (node).startsWith ("file:")) << "a maker's field reads as a file: " << textOf (node);
}
