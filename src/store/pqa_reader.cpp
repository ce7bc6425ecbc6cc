// The store reader.
