// The setup program: takes no arguments; its exit code says whether the
// application manager was started.

#include "setup/setup_launcher.h"

int main() {
    return orvella::setup::RunSetup();
}
