# The analytics destination's sources.
