# DUPLEXA_SANITIZER applies to every target, the framework's modules included, so that
# the instrumented code sees all memory accesses:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
set (DUPLEXA_SANITIZER "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property (CACHE DUPLEXA_SANITIZER PROPERTY STRINGS "" address thread)

if (DUPLEXA_SANITIZER STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (DUPLEXA_SANITIZER STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (DUPLEXA_SANITIZER)
    message (FATAL_ERROR "DUPLEXA_SANITIZER must be empty, address or thread")
endif()
