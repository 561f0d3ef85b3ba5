#include "cli/cli.hpp"

#ifdef LANTO_WITH_WINDOW
#include "desktop/daemon/hand_over.hpp"
#include "desktop/tray/tray_main.hpp"
#include "desktop/ui/window_main.hpp"
#endif

int main(int argc, char** argv) {
#ifdef LANTO_WITH_WINDOW
  return lanto::cli::main(
      argc, argv,
      {&lanto::desktop::run_window, &lanto::desktop::run_tray, &lanto::desktop::run_open});
#else
  return lanto::cli::main(argc, argv);
#endif
}
