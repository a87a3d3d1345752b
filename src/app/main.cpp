// Corvane Upgrade Utility: flashes firmware into the boards of a telescope mount.
#include "app/launcher_main.h"

int main(int argc, char** argv) {
    return corvane::Launcher::Main(argc, argv);
}
