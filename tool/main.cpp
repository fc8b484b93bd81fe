#include "tool/run.h"

int main(int argc, char** argv) {
    return runTrelk(argc, argv);
}
