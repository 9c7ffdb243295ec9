/*
 * Empties the head before each call, so a procedure that registers nothing ends the loop.
 */
#include "platform/shared/exit_chain.h"

void RunExitChain(ExitProcedure& head) {
    while (head) {
        ExitProcedure procedure = head;
        head = nullptr;
        procedure();
    }
}
