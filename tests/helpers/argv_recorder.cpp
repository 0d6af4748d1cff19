// Child process for the link-opener tests: stands in for the desktop's opener and writes the
// arguments it was given, one per line after their count, to the file named by
// $WH_ARGV_OUT, so the parent can see exactly what reached the program.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* out = std::getenv("WH_ARGV_OUT");
    if (!out) return 2;
    std::FILE* f = std::fopen(out, "w");
    if (!f) return 3;
    std::fprintf(f, "%d\n", argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
