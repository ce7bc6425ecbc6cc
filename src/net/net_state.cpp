#include "net/net_state.h"

namespace orvella {

NetState& TheNetState() {
    static NetState state;
    return state;
}

}  // namespace orvella
