#include "cli/cli.hpp"

int main(int argc, char** argv) {
  return lanto::cli::main(argc, argv);
}
