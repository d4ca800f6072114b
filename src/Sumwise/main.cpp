/*
 * Passes the command-line words to SumwiseMain and returns 0 after it.
 */
#include "CommandLine.h"
#include "Sumwise.h"

int main(int argc, char** argv) {
    SumwiseMain(ProgramWords(argc, argv));
    return 0;
}
