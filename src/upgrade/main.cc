// quomup: upgrades the QUOMBAR files in the current directory from Beta6.
#include "services/console.h"
#include "upgrade/upgrade.h"

int main() {
  ConsoleInit();
  return RunUpgrade();
}
