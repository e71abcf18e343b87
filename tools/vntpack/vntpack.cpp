// vntpack: turns a PNG image into the engine's .vnt image file.
//   vntpack <input.png> <output.vnt>
#include "tools/vntpack/vnt_pack.h"

// Reads the whole input into memory, then has writeVntFile check it before opening the output, so
// a rejected image leaves an existing output untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vntpack <input.png> <output.vnt>\n");
        return 2;
    }
    std::vector<unsigned char> png;
    if (!readWhole(argv[1], png)) {
        std::fprintf(stderr, "vntpack: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string reason;
    if (!writeVntFile(png, argv[2], reason)) {
        // The reason's wording picks the path shown: "not a PNG image" names the input, "cannot
        // write" the output.
        std::fprintf(
            stderr, "vntpack: %s: %s\n",
            reason.find("PNG") != std::string::npos || reason.find("image") != std::string::npos
                ? argv[1]
                : argv[2],
            reason.c_str());
        return 1;
    }
    return 0;
}
