// replaced by the shell layer
