# Dispatcher, data parser, stream detection, container and carrier adapters.
