// The DOS program at the front of a self-extracting archive.
#include "zip/extract.h"

extern "C" int main() {
    return ExtractArchive();
}
