#include "cli/Cli.h"

int main(int argc, char** argv) { return wh::cli::main(argc, argv); }
