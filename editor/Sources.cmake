# The editor's sources and its embedded resources.
