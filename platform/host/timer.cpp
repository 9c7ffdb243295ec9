// The clock and the speaker of the virtual PC.
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

void Delay(uint16_t milliseconds) {
    TheMachine().Sleep(milliseconds);
}
void SpeakerOn(uint16_t hertz) {
    TheMachine().SpeakerOn(hertz);
}
void SpeakerOff() {
    TheMachine().SpeakerOff();
}
void IdleHint() {
    TheMachine().Idle();
}
