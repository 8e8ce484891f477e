# Puts right what JUCE 7.0.5's LV2 helper writes wrongly into the LV2 bundle's dsp.ttl:
#
# - A choice parameter's scale points are written at normalised values (i / (count - 1))
#   while the parameter's declared range, and every value an LV2 host sends, is the
#   parameter's own (0 .. count - 1): a host that offers the named choices sends 0.5 for the
#   third one. Each point is moved to the value of the range it names; its text stays as the
#   framework wrote it.
# - The maintainer's e-mail is written as an empty IRI (<>) when the build has none, which a
#   reader resolves to the file itself. The empty field is dropped (an address, when the
#   build has one, is written as it stands and becomes a mailto: IRI).
#
# Included from the root CMakeLists.txt after juce_add_plugin, this adds a POST_BUILD step to
# the LV2 target that runs after the framework's own (POST_BUILD steps run in the order they
# were added). Run as a script (cmake -DLV2_BUNDLE_DIR=... -P Lv2Bundle.cmake), it rewrites
# the bundle, and stops with an error when dsp.ttl no longer has the shape the rewrite
# expects. Running it again on a bundle it has rewritten changes nothing.

if (NOT CMAKE_SCRIPT_MODE_FILE)
    if (TARGET DuplexaPattern_LV2)
        add_custom_command (TARGET DuplexaPattern_LV2 POST_BUILD
            COMMAND "${CMAKE_COMMAND}" "-DLV2_BUNDLE_DIR=$<TARGET_FILE_DIR:DuplexaPattern_LV2>" -P "${CMAKE_CURRENT_LIST_FILE}"
            COMMENT "Putting right the scale points and the maintainer of the LV2 bundle's dsp.ttl"
            VERBATIM)
    endif()

    return()
endif()

#==============================================================================
function (lv2_bundle_fail message)
    message (FATAL_ERROR "LV2 bundle ${LV2_BUNDLE_DIR}: ${message}. The framework's LV2 helper "
                         "no longer writes dsp.ttl the way cmake/Lv2Bundle.cmake expects; check "
                         "the bundle and update the rewrite.")
endfunction()

# A number as the framework writes a normalised value (0, 0.25, 0.166667, 1), in millionths;
# empty when it is written some other way.
function (lv2_bundle_to_millionths text outVar)
    set (result "")

    if (text MATCHES "^([0-9]+)(\\.([0-9]+))?$")
        set (whole "${CMAKE_MATCH_1}")
        set (fraction "${CMAKE_MATCH_3}000000")
        string (SUBSTRING "${fraction}" 0 6 fraction)
        string (REGEX REPLACE "^0+([0-9])" "\\1" whole "${whole}")
        string (REGEX REPLACE "^0+([0-9])" "\\1" fraction "${fraction}")
        math (EXPR result "${whole} * 1000000 + ${fraction}")
    endif()

    set (${outVar} "${result}" PARENT_SCOPE)
endfunction()

# Rewrites the scale points of one parameter's block of dsp.ttl in place.
function (lv2_bundle_fix_scale_points id blockVar)
    set (block "${${blockVar}}")

    if (NOT block MATCHES "\n\tlv2:minimum (-?[0-9]+) ;\n")
        lv2_bundle_fail ("the choice parameter ${id} has no whole-number lv2:minimum")
    endif()
    set (minimum "${CMAKE_MATCH_1}")

    if (NOT block MATCHES "\n\tlv2:maximum (-?[0-9]+)[\t ]*;\n")
        lv2_bundle_fail ("the choice parameter ${id} has no whole-number lv2:maximum")
    endif()
    set (maximum "${CMAKE_MATCH_1}")

    if (NOT block MATCHES "\n\tlv2:portProperty lv2:enumeration ")
        lv2_bundle_fail ("the parameter ${id} has scale points but is not an enumeration")
    endif()

    # The points' shape, read from a copy in which the characters that CMake's lists take
    # apart (";" and square brackets) are replaced.
    string (REPLACE ";" "," plain "${block}")
    string (REPLACE "[" "(" plain "${plain}")
    string (REPLACE "]" ")" plain "${plain}")
    string (REGEX MATCHALL "\\(\n\t\trdfs:label \"[^\"\n]*\" ,\n\t\trdf:value [^ \t\n]+ ,\n\t\\)" points "${plain}")
    string (REGEX MATCHALL "\n\t\trdfs:label " labels "${plain}")
    string (REGEX MATCHALL "rdf:value " values "${plain}")
    list (LENGTH points count)
    list (LENGTH labels labelCount)
    list (LENGTH values valueCount)

    if (count LESS 2 OR NOT labelCount EQUAL count OR NOT valueCount EQUAL count)
        lv2_bundle_fail ("the scale points of ${id} are not all entries of a label and a value")
    endif()

    math (EXPR lastIndex "${count} - 1")
    math (EXPR span "${maximum} - ${minimum}")
    math (EXPR remainder "${span} % ${lastIndex}")

    if (span LESS_EQUAL 0 OR NOT remainder EQUAL 0)
        lv2_bundle_fail ("the range ${minimum} .. ${maximum} of ${id} has no whole-number place for each of its ${count} scale points")
    endif()

    math (EXPR step "${span} / ${lastIndex}")

    # Every point either stands where the framework puts it (i / (count - 1)) or already at
    # its value in the range (a bundle rewritten before); a mixture is neither.
    set (asFramework TRUE)
    set (asRange TRUE)
    set (index 0)

    foreach (point IN LISTS points)
        string (REGEX REPLACE "^.*\n\t\trdf:value ([^ \t\n]+) ,\n\t\\)$" "\\1" written "${point}")
        math (EXPR target "${minimum} + ${index} * ${step}")
        math (EXPR expected "(${index} * 2000000 + ${lastIndex}) / (2 * ${lastIndex})")
        lv2_bundle_to_millionths ("${written}" millionths)

        if (millionths STREQUAL "")
            set (asFramework FALSE)
        else()
            math (EXPR difference "${millionths} - ${expected}")

            if (difference LESS -1 OR difference GREATER 1)
                set (asFramework FALSE)
            endif()
        endif()

        if (NOT written STREQUAL target)
            set (asRange FALSE)
        endif()

        math (EXPR index "${index} + 1")
    endforeach()

    if (asRange)
        return()
    endif()

    if (NOT asFramework)
        lv2_bundle_fail ("the scale points of ${id} are neither at i / ${lastIndex} nor at ${minimum} + i * ${step}")
    endif()

    set (rewritten "")
    set (rest "${block}")
    set (index 0)

    while (index LESS count)
        string (FIND "${rest}" "\n\t\trdf:value " at)
        string (LENGTH "\n\t\trdf:value " keyLength)
        math (EXPR valueStart "${at} + ${keyLength}")
        string (SUBSTRING "${rest}" 0 ${valueStart} head)
        string (SUBSTRING "${rest}" ${valueStart} -1 rest)
        string (FIND "${rest}" " ;\n" valueEnd)
        string (SUBSTRING "${rest}" ${valueEnd} -1 rest)

        math (EXPR target "${minimum} + ${index} * ${step}")
        string (APPEND rewritten "${head}${target}")
        math (EXPR index "${index} + 1")
    endwhile()

    string (APPEND rewritten "${rest}")
    set (${blockVar} "${rewritten}" PARENT_SCOPE)
endfunction()

#==============================================================================
set (dspFile "${LV2_BUNDLE_DIR}/dsp.ttl")

if (NOT EXISTS "${dspFile}")
    lv2_bundle_fail ("there is no dsp.ttl")
endif()

file (READ "${dspFile}" original)
set (text "${original}")

# Parameters: "plug:<id>\n\ta lv2:Parameter ;\n" ... " .\n"
string (REGEX MATCHALL "\nplug:[A-Za-z0-9_]+\n\ta lv2:Parameter " parameterHeads "${text}")

if (parameterHeads STREQUAL "")
    lv2_bundle_fail ("it declares no lv2:Parameter")
endif()

set (choiceCount 0)
set (pointCount 0)

foreach (head IN LISTS parameterHeads)
    string (REGEX REPLACE "^\nplug:([A-Za-z0-9_]+)\n.*$" "\\1" id "${head}")

    string (FIND "${text}" "${head}" blockStart)
    string (SUBSTRING "${text}" 0 ${blockStart} before)
    string (SUBSTRING "${text}" ${blockStart} -1 block)
    string (FIND "${block}" " .\n" blockEnd)

    if (blockEnd EQUAL -1)
        lv2_bundle_fail ("the parameter ${id} does not end with \" .\"")
    endif()

    string (SUBSTRING "${block}" ${blockEnd} -1 after)
    string (SUBSTRING "${block}" 0 ${blockEnd} block)

    string (FIND "${block}" "lv2:scalePoint" hasScalePoints)

    if (NOT hasScalePoints EQUAL -1)
        lv2_bundle_fix_scale_points ("${id}" block)
        string (REGEX MATCHALL "\n\t\trdf:value " points "${block}")
        list (LENGTH points points)
        math (EXPR pointCount "${pointCount} + ${points}")
        math (EXPR choiceCount "${choiceCount} + 1")
    endif()

    set (text "${before}${block}${after}")
endforeach()

# Every scale point of the file must have been one of those rewritten.
string (REGEX MATCHALL "lv2:scalePoint" allScalePoints "${text}")
string (REGEX MATCHALL "rdf:value " allValues "${text}")
list (LENGTH allScalePoints allScalePointCount)
list (LENGTH allValues allValueCount)

if (choiceCount EQUAL 0)
    lv2_bundle_fail ("no parameter has scale points")
endif()

if (NOT allScalePointCount EQUAL choiceCount OR NOT allValueCount EQUAL pointCount)
    lv2_bundle_fail ("it has scale points outside the parameters' own blocks")
endif()

# The maintainer's mailbox: dropped when the build has no e-mail address; an address written
# bare (a relative IRI, which a reader also resolves against the file) becomes a mailto: IRI.
string (REGEX REPLACE "\n\t\tfoaf:mbox <(mailto:)?> ;" "" text "${text}")
string (REGEX REPLACE "\n\t\tfoaf:mbox <([^:<> \t\n]+@[^:<> \t\n]+)> ;" "\n\t\tfoaf:mbox <mailto:\\1> ;" text "${text}")

if (NOT text STREQUAL original)
    file (WRITE "${dspFile}" "${text}")
endif()

# No description file of the bundle may keep an empty IRI, which a reader takes as the file.
file (GLOB descriptionFiles "${LV2_BUNDLE_DIR}/*.ttl")

foreach (descriptionFile IN LISTS descriptionFiles)
    file (READ "${descriptionFile}" description)
    string (FIND "${description}" "<>" emptyIri)
    string (FIND "${description}" "<mailto:>" emptyMailbox)

    if (NOT emptyIri EQUAL -1 OR NOT emptyMailbox EQUAL -1)
        get_filename_component (name "${descriptionFile}" NAME)
        lv2_bundle_fail ("${name} still has an empty IRI")
    endif()
endforeach()
