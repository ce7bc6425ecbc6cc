#pragma once

// For the platform's own sources only.

namespace orvella {

// Keeps a value alive to the very end of the process: detached threads may
// still end, and forget or report their windows, after static objects were
// destroyed.
template <typename T>
union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    T value;
};

}  // namespace orvella
