// make_kernel_files: writes MarlquinCommonLibrary's kernel files
// ("<name>.cikernel") from the kernels' definitions, so that each file holds
// exactly the text of the code that runs under its name.
//
//   make_kernel_files <resources folder>
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernelBodies.h"

#include <Foundation/NSData.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_kernel_files <resources folder>\n");
        return 2;
    }
    for (const cik::KernelDefinition* d : mqck::kernelFileDefinitions()) {
        const std::string text = d->text;
        const std::string path = std::string(argv[1]) + "/" + d->name + ".cikernel";
        if (!NSDataWriteToFile(NSData(text.begin(), text.end()), path)) {
            std::fprintf(stderr, "make_kernel_files: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
