// The DOS build's entry: the start-up code calls it with the segments set.
#include "installer/program.h"

extern "C" int main() {
    KestralProgram();
}
