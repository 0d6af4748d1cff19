// Prints "WIDTH HEIGHT COLOURS" for a PNG: its size and how many distinct colours it has
// (capped at 10000), so that a shell test can tell a drawn scene from a blank window.
#include <cstdio>
#include <unordered_set>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_check FILE.png\n");
        return 2;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(argv[1], &w, &h, &n, 4);
    if (!px) {
        std::fprintf(stderr, "png_check: cannot read %s\n", argv[1]);
        return 1;
    }
    std::unordered_set<unsigned> colours;
    for (long i = 0; i < static_cast<long>(w) * h && colours.size() < 10000; ++i) {
        const unsigned char* p = px + i * 4;
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
    stbi_image_free(px);
    std::printf("%d %d %zu\n", w, h, colours.size());
    return 0;
}
