// The command line of wolfhunt.
#pragma once

namespace wh::cli {

// Parses the arguments and runs the command. Returns the process exit status:
// 0 success, 1 a failed check (a scenario expectation), 2 bad usage or bad input.
int main(int argc, char** argv);

}  // namespace wh::cli
